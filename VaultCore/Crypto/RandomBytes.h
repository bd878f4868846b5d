#pragma once

#include "Platform/SecureBytes.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Random bytes from the system's cryptographically secure generator. Cannot fail.
namespace RandomBytes {
QByteArray generate(std::size_t count);
SecureBytes generateSecret(std::size_t count);
void fill(std::uint8_t* out, std::size_t count);
} // namespace RandomBytes
