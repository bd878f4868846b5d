#pragma once

#include "Platform/CancellationFlag.h"

// Where the engine's long work asks its flag whether to go on. Work that a raised flag stops fails with
// vaultLocked: the flag is raised by a lock (or by the end of the process), and what the work left is what
// any failure at that point leaves.
namespace WorkStop {
// Throws VaultError::vaultLocked when `flag` (none: never) is raised.
void check(const CancellationFlag* flag, CancellationFlag::Checkpoint checkpoint);
// The same without the checkpoint's observer: whether a failure just caught came from a raised flag.
bool requested(const CancellationFlag* flag);
} // namespace WorkStop
