#include "FilesAndFoldersDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget* parent, const QString& message, const QString& folder)
    : QFileDialog(parent, message, folder) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setObjectName(QStringLiteral("import-panel"));
}

QLineEdit* FilesAndFoldersDialog::nameField() const {
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void FilesAndFoldersDialog::accept() {
    // Return in the name field after typing a folder's path goes into that folder, as in any file dialog.
    // Names picked in the list come quoted, and the Open button takes the focus from the field.
    if (QLineEdit* field = nameField(); field && field->hasFocus()) {
        const QString typed = field->text().trimmed();
        const QFileInfo typedFolder(directory().absoluteFilePath(typed));
        if (!typed.isEmpty() && !typed.startsWith(u'"') && typedFolder.isDir()) {
            setDirectory(typedFolder.absoluteFilePath());
            field->clear();
            return;
        }
    }
    // The stock dialog would open a selected folder instead of returning it.
    if (!selectedFiles().isEmpty())
        QDialog::accept();
}
