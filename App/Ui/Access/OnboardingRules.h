#pragma once

#include <QString>

// The rules of first-run set-up as plain values: given what was typed, the acknowledgement, whether the
// device factor sits in secure hardware and the passphrase's rating, what the screen shows and whether the
// vault may be created. Lengths count user-perceived characters; nothing is trimmed.
struct OnboardingRules {
    QString passphrase;
    QString confirm;
    bool acknowledgedNoRecovery = false;
    bool busy = false;
    bool hardwareBacked = false;

    int minimumLength() const;
    qsizetype length() const;
    // The confirmation matches only when it is the same sequence of characters: the key derivation sees
    // the bytes as typed, so two texts that merely look alike would not open the vault later.
    bool passphrasesMatch() const;
    bool tooShort() const;
    bool isVeryWeak() const;
    bool canCreate() const;

    // The hint under the first field, empty when none shows.
    QString lengthHint() const;
    bool showsWeakHint() const;
    bool showsMismatch() const;
};
