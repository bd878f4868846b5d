#pragma once

#include "Keys/RecoveryKey.h"

#include <QUuid>

// A newly issued recovery key waiting to be shown once, with why it was issued (which words the sheet uses).
// Every presentation has its own id, so a new one always gets a fresh sheet.
struct RecoveryKeyPresentation {
    enum class Reason { created, passphraseChanged, rotated };

    QUuid id = QUuid::createUuid();
    RecoveryKey key;
    Reason reason = Reason::created;
};
