#include "VaultLocation.h"

#include "Platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <system_error>

namespace {

// The application identifier names the folder: Linux has no bundle identifier to prefer over it.
const QString kApplicationFolderName = QStringLiteral("org.dovevar.Dovevar");

QString madeFolder(const QString& path) {
    const FileOps::Status status = FileOps::makeFolders(path, 0700);
    if (!status.ok())
        throw std::system_error(status.error, std::generic_category(), QFile::encodeName(path).toStdString());
    return path;
}

QString userFolder(QStandardPaths::StandardLocation location) {
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        throw std::system_error(ENOENT, std::generic_category(), "no folder for the user's data");
    return QDir::cleanPath(base);
}

} // namespace

namespace VaultLocation {

QString applicationSupportFolder() {
    return madeFolder(userFolder(QStandardPaths::GenericDataLocation) + u'/' + kApplicationFolderName);
}

QString previewFolder() {
    return madeFolder(applicationSupportFolder() + QStringLiteral("/preview.noindex"));
}

QString primaryVaultFolder() {
    return applicationSupportFolder() + QStringLiteral("/PrimaryVault");
}

QString backupExportFolder() {
    return madeFolder(userFolder(QStandardPaths::GenericCacheLocation) + u'/' + kApplicationFolderName +
                      QStringLiteral("/backup-export"));
}

void purgeBackupExportFolder() {
    QString folder;
    try {
        folder = backupExportFolder();
    } catch (const std::system_error&) {
        return;
    }
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace VaultLocation
