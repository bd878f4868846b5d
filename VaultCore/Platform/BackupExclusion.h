#pragma once

#include <QString>

// Marks a folder as excluded from system backups. Linux has no such flag, so this succeeds for any existing
// folder and changes nothing; callers keep the call so that the folder's role stays visible.
namespace BackupExclusion {
bool exclude(const QString& folder);
} // namespace BackupExclusion
