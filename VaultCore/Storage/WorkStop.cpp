/*
 * A null flag never stops work; check passes its checkpoint to stopsAt, while requested reads
 * isCancelled alone.
 */
#include "WorkStop.h"

#include "VaultError.h"

void WorkStop::check(const CancellationFlag* flag, CancellationFlag::Checkpoint checkpoint) {
    if (flag && flag->stopsAt(checkpoint))
        throw VaultError(VaultError::Case::vaultLocked);
}

bool WorkStop::requested(const CancellationFlag* flag) {
    return flag && flag->isCancelled();
}
