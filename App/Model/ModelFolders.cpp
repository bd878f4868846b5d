/*
 * Works out where the vault, previews and temporary files go, giving a path passed to the
 * constructor precedence over a derived one. Nothing is cached: each call resolves its path again
 * and may create folders, throwing std::system_error when that fails.
 */
#include "ModelFolders.h"

#include "VaultLocation.h"

#include "Platform/AppIdentifier.h"
#include "Platform/FileOps.h"
#include "Platform/PrivateFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

namespace {

QString privateFolder(const QString& path) {
    const FileOps::Status made = FileOps::makePrivateFolder(path);
    if (!made.ok())
        throw std::system_error(made.error, std::generic_category(), QFile::encodeName(path).toStdString());
    return path;
}

} // namespace

ModelFolders::ModelFolders(QString applicationFolder, QString temporaryFolder, QString runtimeFolder)
    : applicationFolder_(std::move(applicationFolder)), temporaryFolder_(std::move(temporaryFolder)),
      runtimeFolder_(std::move(runtimeFolder)) {}

// Names the folder without creating it; empty means there is none to use. With
// XDG_RUNTIME_DIR=/run/user/1000 the result is /run/user/1000/ plus the application identifier.
QString ModelFolders::runtimeFolder() const {
    if (!runtimeFolder_.isEmpty())
        return runtimeFolder_;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        return {};
    return QDir(runtime).filePath(appIdentifier());
}

QString ModelFolders::applicationSupportFolder() const {
    if (applicationFolder_.isEmpty())
        return VaultLocation::applicationSupportFolder();
    const FileOps::Status made = FileOps::makeFolders(applicationFolder_, 0700);
    if (!made.ok())
        throw std::system_error(made.error, std::generic_category(),
                                QFile::encodeName(applicationFolder_).toStdString());
    return applicationFolder_;
}

// Makes the parent folder when one was given, but not PrimaryVault itself.
QString ModelFolders::vaultFolder() const {
    return applicationSupportFolder() + QStringLiteral("/PrimaryVault");
}

QString ModelFolders::previewFolder() const {
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty()) {
        try {
            return privateFolder(runtime + QStringLiteral("/preview.noindex"));
        } catch (const std::system_error&) {
            // A runtime folder that cannot hold ours: the application folder serves.
        }
    }
    // Outside the try, so a failure here reaches the caller: there is no further fallback.
    return privateFolder(applicationSupportFolder() + QStringLiteral("/preview.noindex"));
}

// Lists both places previewFolder() may have chosen, since its fallback can differ from call to
// call. The preview folders are neither created nor checked, and the list may be empty.
QStringList ModelFolders::previewFolders() const {
    QStringList folders;
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty())
        folders.append(runtime + QStringLiteral("/preview.noindex"));
    try {
        folders.append(applicationSupportFolder() + QStringLiteral("/preview.noindex"));
    } catch (const std::system_error&) {
    }
    return folders;
}

QString ModelFolders::temporaryFolder() const {
    if (!temporaryFolder_.isEmpty())
        return privateFolder(temporaryFolder_);
    if (const std::optional<QString> folder = PrivateFolders::temporary())
        return *folder;
    // The empty optional carries no error code, so a fixed EACCES stands for every cause.
    throw std::system_error(EACCES, std::generic_category(), "no private temporary folder");
}
