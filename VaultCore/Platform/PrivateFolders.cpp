/*
 * Picks a per-application folder from two candidates, accepting the first that ensurePrivate() can
 * secure.
 */
#include "PrivateFolders.h"

#include "AppIdentifier.h"
#include "FileOps.h"

#include <QDir>
#include <QStandardPaths>

namespace PrivateFolders {

bool ensurePrivate(const QString& path) {
    return FileOps::makePrivateFolder(path).ok();
}

std::optional<QString> temporary() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset and an empty variable are treated alike: both go straight to the cache folder, as
    // does a runtime folder that ensurePrivate() refuses.
    if (!runtime.isEmpty()) {
        const QString folder = QDir(runtime).filePath(appIdentifier());
        if (ensurePrivate(folder))
            return folder;
    }
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                               .filePath(appIdentifier() + QStringLiteral("/tmp"));
    if (ensurePrivate(folder))
        return folder;
    return std::nullopt;
}

} // namespace PrivateFolders
