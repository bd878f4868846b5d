#pragma once

#include "Crypto/SymmetricKey.h"
#include "Platform/SecureBytes.h"

#include <QByteArray>

#include <cstdint>
#include <span>

// The passphrase key: PBKDF2-HMAC-SHA256 with the passphrase's UTF-8 bytes as typed, and the calibration of
// its iteration count to this computer's speed.
namespace KeyDerivation {

constexpr std::int64_t defaultIterations = 310'000;
constexpr std::int64_t minimumIterations = 1;
constexpr std::int64_t maximumIterations = 10'000'000;

// Callers pass at least one iteration and one byte, after checking a stored count with isAcceptable.
SecureBytes pbkdf2(std::span<const std::uint8_t> password, const QByteArray& salt, std::int64_t iterations,
                   std::size_t keyLength);
SecureBytes pbkdf2(const QByteArray& password, const QByteArray& salt, std::int64_t iterations,
                   std::size_t keyLength);
SymmetricKey deriveKey(std::span<const std::uint8_t> password, const QByteArray& salt,
                       std::int64_t iterations);
SymmetricKey deriveKey(const QByteArray& password, const QByteArray& salt, std::int64_t iterations);

bool isAcceptable(std::int64_t iterations);

// Times one derivation of 50,000 iterations and scales it to the target duration; never below the floor.
std::int64_t calibratedIterations(std::int64_t floor, double targetSeconds);
// The scaling step alone, for a measured duration of 50,000 iterations.
std::int64_t iterationsFor(std::int64_t floor, double targetSeconds, double elapsedSeconds);

} // namespace KeyDerivation
