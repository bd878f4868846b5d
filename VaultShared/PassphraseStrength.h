#pragma once

#include <QString>

#include <optional>

// Rates a passphrase from 0 (very weak) to 4 (very strong) with a fixed local heuristic, and holds the least
// passphrase lengths that the set-up and passphrase sheets enforce.
namespace PassphraseStrength {

class Level {
public:
    enum Case { veryWeak = 0, weak = 1, fair = 2, strong = 3, veryStrong = 4 };

    constexpr Level(Case value) : value_(value) {}
    // 0 to 4; anything else is no level.
    static std::optional<Level> fromRawValue(int rawValue);

    constexpr int rawValue() const { return value_; }
    QString title() const;
    constexpr operator Case() const { return value_; }

private:
    Case value_;
};

// When the device factor sits in secure hardware and recovery needs the recovery key (a 6-digit PIN will do).
inline constexpr int hardwareMinimumLength = 6;
// Every other case, backup passphrases included.
inline constexpr int minimumLength = 8;

// 0 to 4, the raw value of a Level. Safe on any thread.
int score(const QString& passphrase);

int requiredLength(bool hardwareBacked, bool passphraseRecovery);

} // namespace PassphraseStrength
