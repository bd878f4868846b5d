#include "FilesAndFoldersDialog.h"

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget* parent, const QString& message, const QString& folder)
    : QFileDialog(parent, message, folder) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setObjectName(QStringLiteral("import-panel"));
}

void FilesAndFoldersDialog::accept() {
    // The stock dialog would open a selected folder instead of returning it.
    const QStringList selected = selectedFiles();
    if (selected.isEmpty())
        return;
    chosen_ = selected;
    QDialog::accept();
}
