#pragma once

#include "Keys/RecoveryKey.h"
#include "Platform/Uuid.h"

#include <QString>

// A recovery key that the application shows once, in the recovery-key sheet, until the user confirms that it
// is saved. Each presentation has an id of its own; the reason chooses the sheet's wording.
struct RecoveryKeyPresentation {
    enum class Reason { created, passphraseChanged, rotated };

    QString id;
    RecoveryKey key;
    Reason reason;

    static RecoveryKeyPresentation make(RecoveryKey key, Reason reason) {
        return RecoveryKeyPresentation{Uuid::make(), std::move(key), reason};
    }

    bool operator==(const RecoveryKeyPresentation& other) const { return id == other.id; }
};
