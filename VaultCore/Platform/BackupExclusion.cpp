/*
 * Only tests that the folder exists; a plain file gives false.
 */
#include "BackupExclusion.h"

#include <QFileInfo>

namespace BackupExclusion {
bool exclude(const QString& folder) {
    return QFileInfo(folder).isDir();
}
} // namespace BackupExclusion
