#include "PrivateFolders.h"

#include "AppIdentifier.h"
#include "FileOps.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFolders {

bool ensurePrivate(const QString& path) {
    if (!FileOps::makeFolders(path).ok())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

QString temporary() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString folder = QDir(runtime).filePath(appIdentifier());
        if (ensurePrivate(folder))
            return folder;
    }
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                               .filePath(appIdentifier() + QStringLiteral("/tmp"));
    ensurePrivate(folder);
    return folder;
}

} // namespace PrivateFolders
