/*
 * Counts failed unlocks and turns the count into a lock-out time. The caller runs check before an
 * attempt, then recordFailure or reset according to the outcome; nothing here links these calls.
 * The state is read from the store once, at construction, and each change is passed on to the
 * store at once.
 */
#include "UnlockThrottle.h"

#include "Platform/OrderedJson.h"
#include "VaultError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::optional<std::int64_t> integerValue(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // Qt returns a JSON number it holds as an integer as LongLong, which keeps counts above 2^53
    // exact; only other numbers go through double.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // A whole number written with a fraction or exponent; beyond the 64-bit range it is no count at all.
    if (std::trunc(number) != number || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

} // namespace

QByteArray UnlockThrottle::State::encoded() const {
    OrderedJson json = OrderedJson::object();
    json.add(QStringLiteral("failedAttempts"), failedAttempts);
    if (lockedUntil)
        json.add(QStringLiteral("lockedUntil"), lockedUntil->referenceSeconds());
    return json.serialize();
}

std::optional<UnlockThrottle::State> UnlockThrottle::State::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto attempts = integerValue(object.value(QStringLiteral("failedAttempts")));
    if (!attempts)
        return std::nullopt;
    State state;
    state.failedAttempts = std::max<std::int64_t>(*attempts, 0);
    // Absent and null both mean no lock-out; any other type than a number makes the whole state
    // undecodable.
    const QJsonValue until = object.value(QStringLiteral("lockedUntil"));
    if (until.isDouble())
        state.lockedUntil = Timestamp::fromReferenceSeconds(until.toDouble());
    else if (!until.isUndefined() && !until.isNull())
        return std::nullopt;
    return state;
}

UnlockThrottle::UnlockThrottle(std::shared_ptr<ThrottleStore> store, Clock now)
    : store_(std::move(store)), now_(std::move(now)) {
    if (auto bytes = store_->load()) {
        if (auto stored = State::decode(*bytes))
            state_ = *stored;
    }
}

void UnlockThrottle::check() const {
    if (!state_.lockedUntil)
        return;
    // The comparison is strict, so an attempt at the very moment lockedUntil is reached goes
    // through. The count stays as it is when a lock-out ends.
    if (now_() < *state_.lockedUntil)
        throw VaultError::lockedOut(state_.lockedUntil->secondsSince(now_()));
}

void UnlockThrottle::recordFailure() {
    // Saturates: a stored count near the top of the range must not wrap to a negative one.
    if (state_.failedAttempts < std::numeric_limits<std::int64_t>::max())
        ++state_.failedAttempts;
    if (state_.failedAttempts > freeAttempts) {
        // Failure 5 gives 0 doublings and 30 seconds, failure 6 gives 60, failure 11 gives 1920,
        // and failure 12 would give 3840 and is cut to 3600. The limit of 64 keeps the cast to int
        // in range for huge counts.
        const std::int64_t doublings = std::min<std::int64_t>(state_.failedAttempts - freeAttempts - 1, 64);
        const double delay = std::min(baseDelay * std::ldexp(1.0, static_cast<int>(doublings)), maxDelay);
        state_.lockedUntil = now_().addingSeconds(delay);
    }
    store_->save(state_.encoded());
}

void UnlockThrottle::reset() {
    state_ = State{};
    store_->clear();
}
