#pragma once

#include <cstdint>

namespace VaultPolicy {
// The fewest user-perceived characters of a passphrase that may open the recovery slot on its own.
inline constexpr std::int64_t minimumPassphraseLength = 8;
} // namespace VaultPolicy
