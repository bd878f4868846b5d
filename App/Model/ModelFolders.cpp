#include "ModelFolders.h"

#include "VaultLocation.h"

#include "Platform/FileOps.h"
#include "Platform/PrivateFolders.h"

#include <QFile>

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

ModelFolders::ModelFolders(QString applicationFolder, QString temporaryFolder)
    : applicationFolder_(std::move(applicationFolder)), temporaryFolder_(std::move(temporaryFolder)) {}

QString ModelFolders::applicationSupportFolder() const {
    if (applicationFolder_.isEmpty())
        return VaultLocation::applicationSupportFolder();
    const FileOps::Status made = FileOps::makeFolders(applicationFolder_, 0700);
    if (!made.ok())
        throw std::system_error(made.error, std::generic_category(),
                                QFile::encodeName(applicationFolder_).toStdString());
    return applicationFolder_;
}

QString ModelFolders::vaultFolder() const {
    return applicationSupportFolder() + QStringLiteral("/PrimaryVault");
}

QString ModelFolders::previewFolder() const {
    return privateFolder(applicationSupportFolder() + QStringLiteral("/preview.noindex"));
}

QString ModelFolders::temporaryFolder() const {
    if (!temporaryFolder_.isEmpty())
        return privateFolder(temporaryFolder_);
    if (const std::optional<QString> folder = PrivateFolders::temporary())
        return *folder;
    throw std::system_error(EACCES, std::generic_category(), "no private temporary folder");
}
