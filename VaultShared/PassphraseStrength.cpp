/*
 * Scores a passphrase in two stages. The lower-cased text, stripped of padding, is first compared
 * with a deny-list and with runs along keyboard rows, and a hit there ends the scoring at 0.
 * Otherwise the full original text earns points for length and variety and loses them for
 * repetition and sequences, and the sum is clamped to the 0 to 4 that Level accepts. The lists are
 * built once and then only read, so calls share no changing state.
 */
#include "PassphraseStrength.h"

#include "UnicodeTraits.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>

namespace PassphraseStrength {
namespace {

// Characters people pad a weak word with ("password123!"); stripped before the deny-list and keyboard tests.
constexpr QStringView trimmedCharacters = u"!@#$%^&*.0123456789";

// Common choices, lower case, none starting or ending with a trimmed character (those would be stripped
// from the typed text before the comparison and could never match).
const QSet<QString>& denyList() {
    static const QSet<QString> entries = {
        QStringLiteral("password"),   QStringLiteral("passw0rd"), QStringLiteral("p@ssword"),
        QStringLiteral("passphrase"), QStringLiteral("letmein"),  QStringLiteral("iloveyou"),
        QStringLiteral("admin"),      QStringLiteral("welcome"),  QStringLiteral("monkey"),
        QStringLiteral("dragon"),     QStringLiteral("football"), QStringLiteral("baseball"),
        QStringLiteral("sunshine"),   QStringLiteral("princess"), QStringLiteral("master"),
        QStringLiteral("shadow"),     QStringLiteral("superman"), QStringLiteral("batman"),
        QStringLiteral("starwars"),   QStringLiteral("whatever"), QStringLiteral("qwerty"),
        QStringLiteral("azerty"),     QStringLiteral("trustno"),  QStringLiteral("secret"),
        QStringLiteral("changeme"),   QStringLiteral("login"),    QStringLiteral("hello"),
        QStringLiteral("freedom"),    QStringLiteral("michael"),  QStringLiteral("charlie"),
        QStringLiteral("computer"),
    };
    return entries;
}

// The rows and their mirror images, so that a run typed right to left, such as "lkjh", is found as
// well.
const QStringList& keyboardRows() {
    static const QStringList rows = [] {
        QStringList forwards = {QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"),
                                QStringLiteral("zxcvbnm"), QStringLiteral("1234567890")};
        QStringList all = forwards;
        for (const QString& row : forwards) {
            QString backwards = row;
            std::reverse(backwards.begin(), backwards.end());
            all.append(backwards);
        }
        return all;
    }();
    return rows;
}

// "password123!" becomes "password", while the inner sign of "p@ssword" stays. Text made up of
// nothing but padding comes back empty; the comparisons of begin and end stop both loops there.
QString trimPadding(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmedCharacters.contains(text.at(begin))) {
        ++begin;
    }
    while (end > begin && trimmedCharacters.contains(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Cores under four characters do not count, which also keeps out the empty core, since contains is
// true for an empty string.
bool isKeyboardRun(const QString& core) {
    if (UnicodeTraits::characters(core).size() < 4) {
        return false;
    }
    const QStringList& rows = keyboardRows();
    return std::any_of(rows.begin(), rows.end(), [&](const QString& row) { return row.contains(core); });
}

// Longest stretch of code points that each step up by one, or each step down by one.
qsizetype longestSequentialRun(const QList<uint>& scalars) {
    if (scalars.size() < 2) {
        return scalars.size();
    }
    qsizetype run = 1;
    qint64 direction = 0;
    qsizetype longest = 1;
    for (qsizetype i = 1; i < scalars.size(); ++i) {
        const qint64 delta = qint64(scalars[i]) - qint64(scalars[i - 1]);
        // A repeated character gives delta 0, which equals the initial direction, hence the extra
        // test for a step of one.
        if (delta == direction && (delta == 1 || delta == -1)) {
            ++run;
        } else if (delta == 1 || delta == -1) {
            // The two code points of this step already form a run: for "abcba" the run goes 1, 2,
            // 3, 2, 3 and the result is 3.
            run = 2;
            direction = delta;
        } else {
            run = 1;
            direction = 0;
        }
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

std::optional<Level> Level::fromRawValue(int rawValue) {
    if (rawValue < veryWeak || rawValue > veryStrong) {
        return std::nullopt;
    }
    return Level(static_cast<Case>(rawValue));
}

QString Level::title() const {
    switch (value_) {
    case veryWeak:
        return QStringLiteral("Very weak");
    case weak:
        return QStringLiteral("Weak");
    case fair:
        return QStringLiteral("Fair");
    case strong:
        return QStringLiteral("Strong");
    case veryStrong:
        return QStringLiteral("Very strong");
    }
    return {};
}

int score(const QString& passphrase) {
    if (passphrase.isEmpty()) {
        return 0;
    }

    // Canonically equivalent spellings ("é" composed or not) must compare equal, as characters do.
    const QString core = trimPadding(passphrase.toLower()).normalized(QString::NormalizationForm_C);
    if (denyList().contains(core) || isKeyboardRun(core)) {
        return 0;
    }

    const QStringList characters = UnicodeTraits::characters(passphrase);
    const qsizetype n = characters.size();
    // Length earns 0 points below 8 characters, 1 from 8, 2 from 12 and 3 from 20.
    int result = n < 8 ? 0 : n < 12 ? 1 : n < 20 ? 2 : 3;

    bool hasUpper = false;
    bool hasLower = false;
    bool hasNumber = false;
    bool hasOther = false;
    QSet<QString> distinct;
    for (const QString& character : characters) {
        hasUpper = hasUpper || UnicodeTraits::isUppercaseCharacter(character);
        hasLower = hasLower || UnicodeTraits::isLowercaseCharacter(character);
        const char32_t first = UnicodeTraits::firstScalar(character);
        const bool number = UnicodeTraits::hasNumericType(first);
        hasNumber = hasNumber || number;
        hasOther = hasOther || (!number && !UnicodeTraits::isAlphabetic(first));
        distinct.insert(character.normalized(QString::NormalizationForm_C));
    }
    result += (hasUpper && hasLower) ? 1 : 0;
    result += hasNumber ? 1 : 0;
    result += hasOther ? 1 : 0;

    const qsizetype d = distinct.size();
    // Long text is penalised when each character is used eight times or more on average, short
    // text when it has fewer than three distinct ones: 16 characters need at least 3 distinct, and
    // "aaaaaaaa" loses 2 points.
    if ((n > 15 && d <= n / 8) || (n <= 15 && d < 3)) {
        result -= 2;
    }
    // "12345678" earns 1 for length and 1 for its digits, but its run of 8 covers at least half of
    // the 8 characters, so it ends at 0.
    if (2 * longestSequentialRun(passphrase.toUcs4()) >= n) {
        result -= 2;
    }
    // The sum can lie between -4 and 6, so a passphrase with 6 points still rates 4 after one
    // penalty.
    return std::clamp(result, 0, 4);
}

// Hardware without passphrase recovery gives 6; the other three combinations give 8.
int requiredLength(bool hardwareBacked, bool passphraseRecovery) {
    return (hardwareBacked && !passphraseRecovery) ? hardwareMinimumLength : minimumLength;
}

} // namespace PassphraseStrength
