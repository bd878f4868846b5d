/*
 * Words the file dialogs for exporting, replacing and folder export, and passes on the path that
 * FileDialogs returns. The functions only ask: reading or writing the chosen path is left to the
 * caller.
 */
#include "ItemPanels.h"

#include "FileDialogs.h"

#include "Records/SafeFileName.h"

#include <QCoreApplication>

QString ItemPanels::proposedFileName(const QString& storedName) {
    return SafeFileName::make(storedName, QStringLiteral("file"));
}

// The stored name reaches the dialog only through proposedFileName(), because here it becomes part
// of a path.
std::optional<QString> ItemPanels::chooseExportFile(QWidget* parent, const QString& originalName) {
    return FileDialogs::saveFileName(
        parent,
        QCoreApplication::translate("ItemPanels", "Exporting decrypts this file to the location you choose."),
        proposedFileName(originalName));
}

// The name is used only inside the message, so it is shown as stored, without the safe form an
// export needs.
std::optional<QString> ItemPanels::chooseReplacement(QWidget* parent, const QString& originalName) {
    return FileDialogs::openFileName(
        parent, QCoreApplication::translate("ItemPanels",
                                            "Choose the new contents for “%1”. The current version is kept.")
                    .arg(originalName));
}

std::optional<QString> ItemPanels::chooseFolderExportLocation(QWidget* parent, const QString& folderName) {
    return FileDialogs::existingDirectory(
        parent,
        QCoreApplication::translate("ItemPanels", "Choose where to write the decrypted contents of “%1”.")
            .arg(folderName),
        QCoreApplication::translate("ItemPanels", "Export Here"));
}
