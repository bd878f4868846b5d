#include "SearchTokenizer.h"

#include <QChar>
#include <QSet>

namespace SearchTokenizer {

bool isWordScalar(char32_t scalar) {
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool isWhitespace(char32_t scalar) {
    return scalar == U'\t' || QChar::category(scalar) == QChar::Separator_Space;
}

QStringList tokens(const QString& text) {
    QStringList list;
    QSet<QString> taken;
    const QChar* units = text.constData();
    const qsizetype length = text.size();
    qsizetype runStart = 0;
    qsizetype runScalars = 0;

    // Takes the run that ends before `end` (a code-unit position) and starts a new one after it.
    auto endRun = [&](qsizetype end) {
        if (runScalars >= minimumWordLength && runScalars <= maximumWordLength) {
            QString word = QString(units + runStart, end - runStart).toLower();
            word = word.normalized(QString::NormalizationForm_C);
            if (!taken.contains(word)) {
                taken.insert(word);
                list.append(std::move(word));
            }
        }
        runScalars = 0;
    };

    qsizetype i = 0;
    while (i < length) {
        char32_t scalar = units[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(scalar) && i + 1 < length && units[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(units[i], units[i + 1]);
            width = 2;
        }
        // An unpaired surrogate has the category Cs, so it separates words like any other non-word scalar.
        if (isWordScalar(scalar)) {
            if (runScalars == 0)
                runStart = i;
            ++runScalars;
        } else {
            endRun(i);
            if (list.size() >= maximumTokenCount)
                return list;
        }
        i += width;
    }
    endRun(length);
    return list;
}

QString trimmingWhitespace(const QString& text) {
    // Every whitespace scalar lies in the Basic Multilingual Plane, so code units can be tested one by one.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isWhitespace(text.at(end - 1).unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace SearchTokenizer
