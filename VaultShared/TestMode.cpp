#include "TestMode.h"

#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/AppIdentifier.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace TestMode {
namespace {

bool isSet(QStringView flag) {
    return isFlagSet(flag, processArguments());
}

} // namespace

bool isFlagSet(QStringView flag, const QStringList& arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [flag](const QString& argument) { return argument == flag; });
}

QStringList processArguments() {
    // Read from the kernel rather than from the application object, which may not exist yet and which strips
    // the toolkit's own options.
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray raw = cmdline.readAll();
    QStringList arguments;
    for (const QByteArray& argument : raw.split('\0')) {
        arguments.append(QFile::decodeName(argument));
    }
    // Every argument ends in a NUL, so splitting leaves one empty piece after the last.
    if (raw.endsWith('\0')) {
        arguments.removeLast();
    }
    return arguments;
}

bool captureSize() {
    return isSet(captureSizeFlag);
}
bool reset() {
    return isSet(resetFlag);
}
bool seed() {
    return isSet(seedFlag);
}
bool stallImport() {
    return isSet(stallImportFlag);
}
bool seedGallery() {
    return isSet(seedGalleryFlag);
}
bool settings() {
    return isSet(settingsFlag);
}
bool cantGetIn() {
    return isSet(cantGetInFlag);
}
bool newFolder() {
    return isSet(newFolderFlag);
}
bool open() {
    return isSet(openFlag);
}
bool screenshot() {
    return isSet(screenshotFlag);
}
bool recording() {
    return isSet(recordingFlag);
}
bool list() {
    return isSet(listFlag);
}

QString sandboxPath() {
    // Test runs keep a plain-file custodian store and test vaults here, so the folder must be private to the
    // user (XDG_RUNTIME_DIR, mode 0700), never the shared /tmp.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    }
    return QDir(base).filePath(QStringLiteral("VaultUITest/") + appIdentifier());
}

std::shared_ptr<KeyCustodian> custodian() {
    return std::make_shared<SoftwareKeyCustodian>(
        QDir(sandboxPath()).filePath(QStringLiteral("custodian.store")));
}

} // namespace TestMode
