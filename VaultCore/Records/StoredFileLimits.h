#pragma once

#include <QtGlobal>

// The largest size of each kind of file that the engine reads whole. Far above what a real vault writes, and
// low enough that a damaged or planted file (a sparse file of many gigabytes) costs bounded memory and is
// refused before it is read.
namespace StoredFileLimits {
// "header.json", "config.json", "security.json", the software keystore and a replacement's journal: records
// of a few hundred bytes.
inline constexpr qint64 smallRecord = qint64(1) << 20;
// "index.vef", "index.bak.vef" and "search.vef": a library of 100,000 items seals into tens of megabytes.
inline constexpr qint64 sealedIndex = qint64(1) << 30;
} // namespace StoredFileLimits
