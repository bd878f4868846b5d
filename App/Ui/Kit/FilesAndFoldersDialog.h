#pragma once

#include <QFileDialog>

class QLineEdit;

// Qt's own file dialog set up to choose several files and folders at once (no desktop's dialog offers that).
// Double-clicking a folder, or typing its path and Return, opens it; "Open" takes whatever is selected,
// folders included.
class FilesAndFoldersDialog : public QFileDialog {
    Q_OBJECT
public:
    FilesAndFoldersDialog(QWidget* parent, const QString& message, const QString& folder);

    void accept() override;

    // The field where a name or a path is typed.
    QLineEdit* nameField() const;
};
