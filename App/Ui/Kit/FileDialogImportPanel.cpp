/*
 * The dialog blocks until it is answered, so the returned future has already finished.
 */
#include "FileDialogImportPanel.h"

#include "FileDialogs.h"

#include <QApplication>

QFuture<QStringList> FileDialogImportPanel::choose(const QString& message) {
    return QtFuture::makeReadyFuture(FileDialogs::filesAndFolders(QApplication::activeWindow(), message));
}
