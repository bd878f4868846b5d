/*
 * Keeps the counters with relaxed atomics and settles cancelling through one gate. The gate leaves
 * the open state once, so whichever of cancel() and closeCancel() comes first wins for good.
 */
#include "WorkProgress.h"

namespace {

void addKnown(std::atomic<std::int64_t>& total, std::int64_t amount) {
    std::int64_t current = total.load(std::memory_order_relaxed);
    // An unknown total counts from 0: -1 plus 5 gives 5, not 4. A failed exchange reloads
    // `current`, so no concurrent addition is lost.
    while (!total.compare_exchange_weak(current, (current < 0 ? 0 : current) + amount,
                                        std::memory_order_relaxed)) {
    }
}

} // namespace

void WorkProgress::addToTotals(std::int64_t items, std::int64_t bytes) {
    addKnown(itemsTotal_, items);
    addKnown(bytesTotal_, bytes);
}

WorkProgress::Figures WorkProgress::figures() const {
    return {itemsDone_.load(std::memory_order_relaxed), itemsTotal_.load(std::memory_order_relaxed),
            bytesDone_.load(std::memory_order_relaxed), bytesTotal_.load(std::memory_order_relaxed)};
}

void WorkProgress::checkpoint(CancellationFlag::Checkpoint checkpoint) const {
    if (flag_.stopsAt(checkpoint))
        throw WorkCancelled();
}

bool WorkProgress::cancel() {
    Gate expected = Gate::open;
    // On failure `expected` holds the actual state, so a repeated cancel still returns true.
    if (!gate_.compare_exchange_strong(expected, Gate::cancelled, std::memory_order_acq_rel))
        return expected == Gate::cancelled;
    flag_.cancel();
    return true;
}

bool WorkProgress::closeCancel() {
    Gate expected = Gate::open;
    return gate_.compare_exchange_strong(expected, Gate::closed, std::memory_order_acq_rel) ||
           expected == Gate::closed;
}
