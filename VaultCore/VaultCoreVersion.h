#pragma once

#include <QString>

namespace VaultCore {
// The engine's version text, shown in the application's About section.
inline QString version() {
    return QStringLiteral("0.1.0");
}
} // namespace VaultCore
