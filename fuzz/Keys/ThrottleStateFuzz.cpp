// Arbitrary bytes as the stored throttle state (the keyring item or "security.json"): decoding never
// throws and never gives a negative count; a state that decodes encodes and decodes to itself; and a
// throttle started on those bytes checks, counts failures and resets without undefined behaviour, the
// count never wrapping and a lock-out always lying ahead of the clock.
#include "FuzzSupport.h"
#include "Keys/UnlockThrottle.h"

#include <cmath>
#include <cstdint>
#include <memory>

using namespace FuzzSupport;

namespace {

class MemoryStore : public ThrottleStore {
public:
    explicit MemoryStore(std::optional<QByteArray> bytes) : bytes_(std::move(bytes)) {}
    std::optional<QByteArray> load() const override { return bytes_; }
    void save(const QByteArray& bytes) override { bytes_ = bytes; }
    void clear() override { bytes_.reset(); }

private:
    std::optional<QByteArray> bytes_;
};

const Timestamp clockTime = Timestamp::fromReferenceSeconds(760000000);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = bytes(data, size);
    std::optional<UnlockThrottle::State> state;
    refusedWith({}, [&] { state = UnlockThrottle::State::decode(input); });
    if (state) {
        require(state->failedAttempts >= 0, "a decoded state has a negative count");
        const auto again = UnlockThrottle::State::decode(state->encoded());
        require(again && *again == *state, "a state read back from its own encoding differs");
    }

    auto store = std::make_shared<MemoryStore>(input);
    UnlockThrottle throttle(store, [] { return clockTime; });
    require(throttle.state() == state.value_or(UnlockThrottle::State{}),
            "the throttle did not start from the decoded state, or from zero");
    refusedWith({VaultError::Case::lockedOut}, [&] { throttle.check(); });
    const std::int64_t before = throttle.state().failedAttempts;
    refusedWith({}, [&] { throttle.recordFailure(); });
    const UnlockThrottle::State& after = throttle.state();
    require(after.failedAttempts >= before && after.failedAttempts > 0, "a failure lowered the count");
    if (after.failedAttempts > UnlockThrottle::freeAttempts) {
        require(after.lockedUntil && after.lockedUntil->secondsSince(clockTime) > 0 &&
                    after.lockedUntil->secondsSince(clockTime) <= UnlockThrottle::maxDelay,
                "a failure beyond the free ones did not lock out for a bounded time");
        require(!refusedWith({VaultError::Case::lockedOut}, [&] { throttle.check(); }),
                "a fresh lock-out let an attempt through");
    }
    const auto saved = UnlockThrottle::State::decode(*store->load());
    require(saved && *saved == after, "the saved state does not decode to the throttle's state");
    refusedWith({}, [&] { throttle.reset(); });
    require(throttle.state() == UnlockThrottle::State{} && !store->load(), "a reset left a count behind");
    return 0;
}
