#pragma once

// Keeps this process's memory to itself, where keys and decrypted files live: no core dump is ever written
// of it (RLIMIT_CORE 0, soft and hard, and not dumpable), and no other process of the user may attach to it
// or read its memory. Called first thing by every executable that handles keys or plaintext. Failures are
// ignored: the process runs all the same, as it would have without.
namespace ProcessHardening {

void apply();

} // namespace ProcessHardening
