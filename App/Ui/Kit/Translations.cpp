#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {

namespace {

// The one English rule for a counted text: "(s)" is dropped for exactly one and becomes "s" otherwise. It
// answers only counted texts, so every other text, and any real translation installed after it, wins.
class EnglishPlurals : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char*, int n) const override {
        if (n < 0)
            return {};
        QString text = QString::fromUtf8(sourceText);
        if (!text.contains(QLatin1String("(s)")))
            return {};
        return text.replace(QLatin1String("(s)"), n == 1 ? QString() : QStringLiteral("s"));
    }
};

} // namespace

void install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<EnglishPlurals*>())
        return;
    QCoreApplication::installTranslator(new EnglishPlurals(app));
    auto* toolkit = new QTranslator(app);
    if (toolkit->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(toolkit);
    else
        delete toolkit;
}

} // namespace Translations
