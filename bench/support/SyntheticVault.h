#pragma once

#include "Keys/KeyCustodian.h"

#include <QString>

#include <cstdint>
#include <memory>

// A vault folder holding a large synthetic library (makeSyntheticIndex), laid out by the engine's own parts:
// its header from a key manager, its configuration, and the index sealed with the vault's index key. No
// blobs: opening, unlocking and listing the library need none.
void makeSyntheticVault(const QString& root, const QString& passphrase,
                        std::shared_ptr<KeyCustodian> custodian, int itemCount, int folderCount,
                        std::int64_t iterations, std::int64_t trashRetentionDays = 30);
