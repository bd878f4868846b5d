#pragma once

#include "Keys/ThrottleStore.h"
#include "Platform/Timestamp.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Slows down guessing: after 4 free failures every failure locks attempts out, from 30 seconds doubling up to
// an hour, until a success resets the count. The state is saved after every failure, so a restart does not
// clear it.
class UnlockThrottle {
public:
    struct State {
        std::int64_t failedAttempts = 0;
        std::optional<Timestamp> lockedUntil;

        bool operator==(const State&) const = default;

        // {"failedAttempts":n,"lockedUntil":seconds since 2001}, lockedUntil only when set.
        QByteArray encoded() const;
        // nullopt unless "failedAttempts" is an integer; a negative count reads as 0, since the stored copies
        // can be edited and a negative count would buy extra free attempts.
        static std::optional<State> decode(const QByteArray& bytes);
    };

    using Clock = std::function<Timestamp()>;

    static constexpr std::int64_t freeAttempts = 4;
    static constexpr double baseDelay = 30;
    static constexpr double maxDelay = 3600;

    // Loads the stored state; anything that does not decode is the zero state.
    explicit UnlockThrottle(std::shared_ptr<ThrottleStore> store, Clock now = &Timestamp::now);

    // Throws VaultError::lockedOut while a lock-out runs.
    void check() const;
    void recordFailure();
    void reset();

    const State& state() const { return state_; }

private:
    std::shared_ptr<ThrottleStore> store_;
    Clock now_;
    State state_;
};
