// Arbitrary text as a typed recovery key, read both as UTF-8 and as UTF-16 (what a paste can hold): parsing
// throws only cryptographicFailure, and a key it reads formats as 39 characters that parse back to the same
// key, in lower case too, and with the groups run together.
#include "FuzzSupport.h"
#include "Keys/RecoveryKey.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace FuzzSupport;

namespace {

void check(const QString& text) {
    std::optional<RecoveryKey> key;
    if (!refusedWith({VaultError::Case::cryptographicFailure},
                     [&] { key.emplace(RecoveryKey::parse(text)); }))
        return;
    require(key->bytes().size() == RecoveryKey::byteCount, "a parsed key of the wrong length");
    const QString formatted = key->formatted();
    require(formatted.size() == 39, "a formatted key is not 39 characters");
    for (const QString& form :
         {formatted, formatted.toLower(), QString(formatted).remove(QLatin1Char('-'))}) {
        std::optional<RecoveryKey> again;
        require(refusedWith({}, [&] { again.emplace(RecoveryKey::parse(form)); }) && *again == *key,
                "a formatted key does not parse back to itself");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    check(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())));
    return 0;
}
