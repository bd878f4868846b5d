/*
 * Turns a password and salt into key bytes with PBKDF2-HMAC-SHA256, and picks an iteration count
 * that suits this machine. The overloads all end in the span form of pbkdf2, which makes the
 * OpenSSL call; deriveKey fixes the length at 32 bytes and wraps the result. Calibration times one
 * such call and hands the duration to iterationsFor, which itself uses neither clock nor
 * randomness. Nothing is held between calls.
 */
#include "KeyDerivation.h"

#include "Crypto/RandomBytes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace KeyDerivation {

namespace {
constexpr std::int64_t probeIterations = 50'000;
}

SecureBytes pbkdf2(std::span<const std::uint8_t> password, const QByteArray& salt, std::int64_t iterations,
                   std::size_t keyLength) {
    SecureBytes out(keyLength);
    // OpenSSL counts iterations in an int; every caller stays within maximumIterations.
    const int rounds = static_cast<int>(std::clamp<std::int64_t>(iterations, 1, INT_MAX));
    // An empty span may hold a null pointer, so OpenSSL gets the address of a real byte with
    // length 0 instead.
    static const char empty = 0;
    const int ok = PKCS5_PBKDF2_HMAC(
        password.empty() ? &empty : reinterpret_cast<const char*>(password.data()),
        static_cast<int>(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
        static_cast<int>(salt.size()), rounds, EVP_sha256(), static_cast<int>(keyLength), out.data());
    if (ok != 1)
        std::abort(); // only a failed allocation inside OpenSSL gets here
    return out;
}

SecureBytes pbkdf2(const QByteArray& password, const QByteArray& salt, std::int64_t iterations,
                   std::size_t keyLength) {
    return pbkdf2(std::span(reinterpret_cast<const std::uint8_t*>(password.constData()),
                            static_cast<std::size_t>(password.size())),
                  salt, iterations, keyLength);
}

SymmetricKey deriveKey(std::span<const std::uint8_t> password, const QByteArray& salt,
                       std::int64_t iterations) {
    return SymmetricKey(pbkdf2(password, salt, iterations, 32));
}

SymmetricKey deriveKey(const QByteArray& password, const QByteArray& salt, std::int64_t iterations) {
    return SymmetricKey(pbkdf2(password, salt, iterations, 32));
}

bool isAcceptable(std::int64_t iterations) {
    return iterations >= minimumIterations && iterations <= maximumIterations;
}

// Scales linearly from the probe: 0.1 s measured against a 0.5 s target gives 0.5 / 0.1 * 50,000 =
// 250,000, which a floor of 310,000 then raises to 310,000.
std::int64_t iterationsFor(std::int64_t floor, double targetSeconds, double elapsedSeconds) {
    // Written as a negated comparison so that NaN takes this branch too, along with zero and
    // negative durations.
    if (!(elapsedSeconds > 0))
        return std::max(floor, defaultIterations);
    const double estimate = std::round(targetSeconds / elapsedSeconds * static_cast<double>(probeIterations));
    // Only a broken clock gets here; the default count is the safe answer.
    if (!std::isfinite(estimate) || estimate >= 9.2e18 || estimate <= -9.2e18)
        return std::max(floor, defaultIterations);
    // The bounds above stay under the int64 limit of about 9.22e18, because casting a larger
    // double is undefined behaviour.
    return std::max(floor, static_cast<std::int64_t>(estimate));
}

std::int64_t calibratedIterations(std::int64_t floor, double targetSeconds) {
    const QByteArray salt = RandomBytes::generate(16);
    const QByteArray probe = QByteArrayLiteral("measurement-dummy");
    const auto start = std::chrono::steady_clock::now();
    (void)pbkdf2(probe, salt, probeIterations, 32);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return iterationsFor(floor, targetSeconds, elapsed.count());
}

} // namespace KeyDerivation
