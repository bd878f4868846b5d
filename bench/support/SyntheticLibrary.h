#pragma once

#include "Keys/KeyCustodian.h"
#include "Keys/RecoveryKey.h"
#include "Records/VaultConfiguration.h"
#include "Records/VaultIndex.h"

#include <cstdint>
#include <functional>
#include <memory>

// A library index shaped like a real one (names, types, tags, folders, some versions and trashed items), the
// same for every run, for benchmarks that need a large vault.
VaultIndex makeSyntheticIndex(int itemCount, int folderCount);

// A vault folder holding a synthetic library of `itemCount` items and `folderCount` folders (0: itemCount /
// 50), laid out by the engine's own parts: its header from a key manager, its configuration and the sealed
// index. Blobs are left out: unlocking, saving and importing beside them do not read them. With `indexed`, a
// content-search index that counts every item as indexed without text is written too, as a vault whose
// indexing has finished holds it; without, every item waits for indexing.
void writeLargeVault(const QString& root, const QString& passphrase, std::shared_ptr<KeyCustodian> custodian,
                     int itemCount, std::int64_t trashRetentionDays, std::int64_t iterations,
                     RecoveryMode recoveryMode, int folderCount = 0, bool indexed = false);

// The scratch folder a benchmark was given as argument `index` (default ./<fallback>), empty.
QString emptyScratchFolder(int argc, char** argv, int index,
                           const QString& fallback = QStringLiteral("bench-scratch"));

// The median of several runs of `body`, in milliseconds. `afterEach`, when given, runs after each run outside
// the timed part: to let go of what the run made, as a caller would later and elsewhere.
double medianMs(int runs, const std::function<void()>& body, const std::function<void()>& afterEach = {});
