/*
 * Combines a marker file, a backup exclusion and a folder-name suffix; exclude() changes the disk,
 * while the other two functions work on names alone.
 */
#include "SpotlightExclusion.h"

#include "Platform/AtomicFile.h"
#include "Platform/BackupExclusion.h"
#include "Platform/FileOps.h"

#include <QDir>
#include <QFileInfo>

namespace SpotlightExclusion {

bool exclude(const QString& directory) {
    bool ok = true;
    const QString marker = QDir(directory).filePath(QLatin1String(markerName));
    if (!FileOps::exists(marker))
        ok = AtomicFile::write(marker, {}).ok();
    // The backup call stands first so that it runs even when the marker failed; after a false ok,
    // && would skip it.
    return BackupExclusion::exclude(directory) && ok;
}

QString directoryPath(const QString& name, const QString& parent) {
    const QString suffix = QLatin1String(noIndexSuffix);
    return QDir(parent).filePath(name.endsWith(suffix) ? name : name + suffix);
}

bool isExcluded(const QString& path) {
    return QFileInfo(path).fileName().endsWith(QLatin1String(noIndexSuffix));
}

} // namespace SpotlightExclusion
