/*
 * The observer runs first, so a flag raised during its call counts at this checkpoint.
 */
#include "CancellationFlag.h"

bool CancellationFlag::stopsAt(Checkpoint checkpoint) const {
    if (observer_)
        observer_(checkpoint, *this);
    return isCancelled();
}
