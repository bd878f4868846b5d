#pragma once

#include "Keys/RecoveryKey.h"
#include "Platform/Uuid.h"

#include <QString>

// A newly issued recovery key waiting to be shown once, with why it was issued (which words the sheet uses).
// Every presentation has its own id, so a new one always gets a fresh sheet.
struct RecoveryKeyPresentation {
    enum class Reason { created, passphraseChanged, rotated };

    QString id;
    RecoveryKey key;
    Reason reason;

    static RecoveryKeyPresentation make(RecoveryKey key, Reason reason) {
        return RecoveryKeyPresentation{Uuid::make(), std::move(key), reason};
    }
};
