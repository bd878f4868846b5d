#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

// The panel in which the user picks files and folders (both at once, several of each) to add to the vault.
// The window provides it; the model only asks. It must stay inside the application's own process, so that
// opening it is no loss of focus that could lock the vault.
class ImportPanel {
public:
    virtual ~ImportPanel() = default;

    // Shows the panel with `message` as its prompt. The future gives the chosen paths in the panel's order,
    // or an empty list when the user cancelled.
    virtual QFuture<QStringList> choose(const QString& message) = 0;
};
