#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Utf8 {
// The text of strictly valid UTF-8 bytes; nullopt for anything else.
std::optional<QString> decode(const QByteArray& bytes);
} // namespace Utf8
