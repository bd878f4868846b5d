#pragma once

#include <QFileDialog>
#include <QStringList>

// Qt's own file dialog (never the desktop's, which would run in another process and take the focus away)
// set up to choose several files and folders at once. Double-clicking a folder still opens it; "Open" takes
// whatever is selected, folders included.
class FilesAndFoldersDialog : public QFileDialog {
    Q_OBJECT
public:
    FilesAndFoldersDialog(QWidget* parent, const QString& message, const QString& folder);

    // The paths chosen when the dialog was accepted, in the order of the selection.
    const QStringList& chosen() const { return chosen_; }

    void accept() override;

private:
    QStringList chosen_;
};
