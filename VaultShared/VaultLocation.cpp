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

// Created, or tightened when it is already there: an earlier run, another tool or a restored home folder may
// have left it open to others, and the preview and export folders hold plaintext.
QString madeFolder(const QString& path, FileOps::Links links = FileOps::Links::refuse) {
    const FileOps::Status status = FileOps::makePrivateFolder(path, links);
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
    // The user may keep the application's folder elsewhere behind a link; what lies inside it is never one.
    return madeFolder(userFolder(QStandardPaths::GenericDataLocation) + u'/' + kApplicationFolderName,
                      FileOps::Links::follow);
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
