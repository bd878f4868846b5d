#pragma once

#include <QString>

// Counted texts as the library shows them: the number in plain digits, then the noun, with an "s" unless
// the number is exactly 1 (the English plural forms that Translations installs).
namespace CountTexts {

// "1 item", "0 items", "12 items".
QString items(qint64 count);

} // namespace CountTexts
