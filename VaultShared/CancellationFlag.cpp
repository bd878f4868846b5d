/*
 * Sets and reads a one-way flag, both under one mutex.
 */
#include "CancellationFlag.h"

void CancellationFlag::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
}

bool CancellationFlag::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}
