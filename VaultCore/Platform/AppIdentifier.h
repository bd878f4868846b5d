#pragma once

#include <QString>

// The application's identifier, also the prefix of its keyring services and settings keys.
inline QString appIdentifier() {
    return QStringLiteral("org.dovevar.Dovevar");
}
