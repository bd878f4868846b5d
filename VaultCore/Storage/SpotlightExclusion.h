#pragma once

#include <QString>

// Keeps vault folders out of desktop search and backups: an empty ".metadata_never_index" marker inside, the
// backup exclusion, and the ".noindex" suffix on folder names.
namespace SpotlightExclusion {
inline constexpr char markerName[] = ".metadata_never_index";
inline constexpr char noIndexSuffix[] = ".noindex";

// Writes the marker when missing and sets the backup exclusion; true when both succeeded. Never throws.
bool exclude(const QString& directory);
// parent/name, with ".noindex" appended unless the name already ends with it.
QString directoryPath(const QString& name, const QString& parent);
bool isExcluded(const QString& path);
} // namespace SpotlightExclusion
