#include "ItemPanels.h"

#include "FileDialogs.h"

#include "Records/SafeFileName.h"

QString ItemPanels::proposedFileName(const QString& storedName) {
    return SafeFileName::make(storedName, QStringLiteral("file"));
}

std::optional<QString> ItemPanels::chooseExportFile(QWidget* parent, const QString& originalName) {
    return FileDialogs::saveFileName(
        parent, QStringLiteral("Exporting decrypts this file to the location you choose."),
        proposedFileName(originalName));
}

std::optional<QString> ItemPanels::chooseReplacement(QWidget* parent, const QString& originalName) {
    return FileDialogs::openFileName(parent, QStringLiteral("Choose the new contents for “") + originalName +
                                                 QStringLiteral("”. The current version is kept."));
}

std::optional<QString> ItemPanels::chooseFolderExportLocation(QWidget* parent, const QString& folderName) {
    return FileDialogs::existingDirectory(
        parent,
        QStringLiteral("Choose where to write the decrypted contents of “") + folderName +
            QStringLiteral("”."),
        QStringLiteral("Export Here"));
}
