/*
 * Turns 20 secret bytes into text that can be typed and back again, five bits to a character: 160
 * bits fill 32 characters exactly, so neither direction needs padding. parse() uppercases, drops
 * separators, swaps look-alike letters, checks the length and only then packs the values into
 * bytes. The recovery modes are also converted to and from their names here, with rawValue() as
 * the one source of the names for both directions.
 */
#include "RecoveryKey.h"

#include "Crypto/RandomBytes.h"
#include "Platform/UnicodeText.h"
#include "VaultError.h"

#include <cstdint>

namespace {

constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int formattedLength = 32;

// Value of each ASCII character in the alphabet, -1 for the rest; built once, at compile time, so every
// thread reads the same finished table.
constexpr std::array<std::int8_t, 128> makeValues() {
    std::array<std::int8_t, 128> table{};
    // Zero is the value of the character "0", so a table left at zero could not tell a foreign
    // character from a real one.
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 32; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr std::array<std::int8_t, 128> alphabetValues = makeValues();

int valueOf(QStringView character) {
    // The range check must come before the table is indexed. A grapheme of several code units,
    // such as a letter with a combining accent, is foreign too.
    if (character.size() != 1 || character[0].unicode() >= 128)
        return -1;
    return alphabetValues[character[0].unicode()];
}

// "\r\n" needs its own case because the two characters form a single grapheme and so arrive
// together.
bool isSeparator(QStringView character) {
    return character == u"-" || character == u" " || character == u"\t" || character == u"\n" ||
           character == u"\r" || character == u"\r\n";
}

// Covers the four letters that the alphabet leaves out. It expects uppercase input, which parse()
// provides.
QString substitute(QStringView character) {
    if (character == u"I" || character == u"L")
        return QStringLiteral("1");
    if (character == u"O")
        return QStringLiteral("0");
    if (character == u"U")
        return QStringLiteral("V");
    return character.toString();
}

// Overwrites a text that held key characters before its storage is released.
void wipe(QString& text) {
    text.detach();
    text.fill(QChar(u'\0'));
}

} // namespace

QString rawValue(RecoveryMode mode) {
    switch (mode) {
    case RecoveryMode::recoveryKey:
        return QStringLiteral("recoveryKey");
    case RecoveryMode::passphrase:
        return QStringLiteral("passphrase");
    }
    return {};
}

std::optional<RecoveryMode> recoveryModeFromRawValue(QStringView text) {
    for (const RecoveryMode mode : allRecoveryModes) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

RecoveryKey::RecoveryKey(SecureBytes bytes) : bytes_(std::move(bytes)) {
    // generate() and parse() both end in this constructor, so no RecoveryKey is created with
    // another length.
    if (bytes_.size() != byteCount) {
        bytes_.clear();
        throw VaultError::cryptographicFailure(QStringLiteral("A recovery key is ") +
                                               QString::number(byteCount) + QStringLiteral(" bytes"));
    }
}

RecoveryKey RecoveryKey::generate() {
    return RecoveryKey(RandomBytes::generateSecret(byteCount));
}

QString RecoveryKey::formatted() const {
    QString out;
    // 32 characters and 7 dashes: 32 + 8 - 1 = 39.
    out.reserve(formattedLength + formattedLength / 4 - 1);
    std::uint64_t buffer = 0;
    int pending = 0;
    int emitted = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        buffer = (buffer << 8) | bytes_[i];
        pending += 8;
        // Takes five bits at a time from the top of the pending ones. Starting with bytes FF 00,
        // the first gives 31, "Z", and leaves 3 bits; with the second, 11 bits are pending and
        // give 28, "W", then 0, "0", leaving 1 bit. Bits already used stay higher up in the
        // buffer, and the mask with 31 drops them.
        while (pending >= 5) {
            pending -= 5;
            if (emitted > 0 && emitted % 4 == 0)
                out += QLatin1Char('-');
            out += QLatin1Char(alphabet[(buffer >> pending) & 31]);
            ++emitted;
        }
    }
    buffer = 0;
    return out;
}

RecoveryKey RecoveryKey::parse(const QString& text) {
    QString upper = text.toUpper();
    QString cleaned;
    cleaned.reserve(upper.size());
    for (const QStringView character : UnicodeText::graphemes(upper)) {
        if (!isSeparator(character))
            cleaned += substitute(character);
    }
    // Must follow the loop, whose graphemes are views into this text.
    wipe(upper);

    // Counted on the cleaned text itself: characters that a dropped separator kept apart (two regional
    // indicators, say) may join into one.
    const QList<QStringView> characters = UnicodeText::graphemes(cleaned);
    if (characters.size() != formattedLength) {
        wipe(cleaned);
        throw VaultError::cryptographicFailure(QStringLiteral("A recovery key is ") +
                                               QString::number(formattedLength) +
                                               QStringLiteral(" characters"));
    }

    SecureBytes bytes(byteCount);
    std::size_t filled = 0;
    std::uint64_t buffer = 0;
    int pending = 0;
    for (const QStringView character : characters) {
        const int value = valueOf(character);
        if (value < 0) {
            // Copied before the wipe, because the character is a view into the cleaned text.
            const QString named = character.toString();
            wipe(cleaned);
            throw VaultError::cryptographicFailure(QStringLiteral("Not a recovery key character: ") + named);
        }
        buffer = (buffer << 5) | static_cast<std::uint64_t>(value);
        pending += 5;
        // The reverse of formatted(): "ZW" gives 31 and 28, ten bits, of which the top eight make
        // FF and two wait for the next character. The length check above keeps the index in range,
        // as 32 characters complete exactly 20 bytes.
        if (pending >= 8) {
            pending -= 8;
            bytes[filled++] = static_cast<std::uint8_t>((buffer >> pending) & 0xff);
        }
    }
    buffer = 0;
    wipe(cleaned);
    return RecoveryKey(std::move(bytes));
}
