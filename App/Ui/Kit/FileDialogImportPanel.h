#pragma once

#include "ImportPanel.h"

// The model's import panel on screen: the files-and-folders dialog, over the active window.
class FileDialogImportPanel final : public ImportPanel {
public:
    QFuture<QStringList> choose(const QString& message) override;
};
