// Legibility in both appearances: the contrast of every colour pair the screens draw, read from the theme's
// own table (text 4.5:1, outlines of inputs and the disabled fill 3:1), the outlines the theme's style really
// draws for fields, check boxes and radio buttons, and the size of the small text styles.

#include "ActionButton.h"
#include "Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

double luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour by the name the screens use: the theme's named colours, the standard hues the calculator draws
// with, "white", and "window" and "base", the grounds of the palette the theme gives an appearance.
QColor colorNamed(const QString& name, bool dark) {
    if (const auto named = Theme::colorNamed(name))
        return Theme::color(*named, dark);
    if (name == u"white")
        return Qt::white;
    if (name == u"orange")
        return Theme::systemColor(SystemColor::orange, dark);
    if (name == u"gray")
        return Theme::systemColor(SystemColor::gray, dark);
    if (name == u"control")
        return Theme::systemColor(SystemColor::control, dark);
    Theme::applyAppearance(dark);
    const QColor ground = QApplication::palette().color(name == u"window" ? QPalette::Window : QPalette::Base);
    Theme::applyAppearance(false);
    return ground;
}

// The greatest contrast with the ground along the middle row of a widget drawn on that ground: a control's
// outline stands out from it by at least that much.
double strongestEdge(QWidget& control, const QColor& ground) {
    const QImage image = control.grab().toImage();
    double best = 1.0;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x)
        best = std::max(best, contrast(image.pixelColor(x, y), ground));
    return best;
}

} // namespace

class ContrastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Theme::applyAppearance(false); }

    void pairs_data() {
        QTest::addColumn<QString>("fore");
        QTest::addColumn<QString>("ground");
        QTest::addColumn<double>("minimum");
        const QStringList grounds = {u"background"_s, u"card"_s, u"window"_s, u"base"_s};
        const auto rows = [](const QString& fore, const QStringList& on, double minimum) {
            for (const QString& ground : on)
                QTest::addRow("%s on %s", qPrintable(fore), qPrintable(ground)) << fore << ground << minimum;
        };
        // Body text, captions and placeholders; muted text also on the muted boxes (the key box, tiles).
        rows(u"foreground"_s, grounds + QStringList{u"muted"_s}, 4.5);
        rows(u"mutedForeground"_s, grounds + QStringList{u"muted"_s}, 4.5);
        // Inline errors, links and the labels of prominent buttons and selections.
        rows(u"destructive"_s, grounds, 4.5);
        rows(u"primary"_s, grounds, 4.5);
        rows(u"primaryForeground"_s, {u"primary"_s}, 4.5);
        // Outlines of fields, check boxes and radio buttons; a disabled prominent button and its label.
        rows(u"inputBorder"_s, grounds, 3.0);
        rows(u"disabledFill"_s, grounds, 3.0);
        rows(u"primaryForeground"_s, {u"disabledFill"_s}, 3.0);
        // The calculator's keys: white on the operators, the text colour on the digits and functions.
        rows(u"white"_s, {u"orange"_s}, 4.5);
        rows(u"foreground"_s, {u"control"_s, u"gray"_s}, 4.5);
    }

    void pairs() {
        QFETCH(QString, fore);
        QFETCH(QString, ground);
        QFETCH(double, minimum);
        for (const bool dark : {false, true}) {
            const double ratio = contrast(colorNamed(fore, dark), colorNamed(ground, dark));
            const QString where = dark ? u"dark"_s : u"light"_s;
            QVERIFY2(ratio >= minimum, qPrintable(u"%1: %2:1"_s.arg(where).arg(ratio, 0, 'f', 2)));
        }
    }

    // The desktop's style draws these faint; the theme's style draws them in its outline colour.
    void inputsStandOutFromTheirGround() {
        for (const bool dark : {false, true}) {
            Theme::applyAppearance(dark);
            QWidget form;
            Theme::setBackgroundColor(&form, ThemeColor::background);
            auto* column = new QVBoxLayout(&form);
            auto* box = new QCheckBox(&form);
            auto* radio = new QRadioButton(&form);
            auto* field = new QLineEdit(&form);
            for (QWidget* control : {static_cast<QWidget*>(box), static_cast<QWidget*>(radio),
                                     static_cast<QWidget*>(field)})
                column->addWidget(control);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // The line edit's own ground is the palette's base; the indicators sit on the form's.
            const QColor ground = Theme::color(ThemeColor::background, dark);
            const QColor base = QApplication::palette().color(QPalette::Base);
            QVERIFY2(strongestEdge(*box, ground) >= 3.0, dark ? "check box, dark" : "check box, light");
            QVERIFY2(strongestEdge(*radio, ground) >= 3.0, dark ? "radio, dark" : "radio, light");
            QVERIFY2(strongestEdge(*field, base) >= 3.0, dark ? "field, dark" : "field, light");

            // Ticked, the box is the accent.
            box->setChecked(true);
            const QImage ticked = box->grab().toImage();
            bool accent = false;
            for (int x = 0; x < ticked.width() && !accent; ++x)
                accent = ticked.pixelColor(x, ticked.height() / 2) == Theme::color(ThemeColor::primary);
            QVERIFY(accent);
        }
    }

    void disabledProminentButtonKeepsItsFill() {
        ActionButton button(u"Create Vault"_s, ActionButton::Look::prominent);
        button.resize(button.sizeHint());
        button.setEnabled(false);
        QCOMPARE(button.grab().toImage().pixelColor(4, button.height() / 2),
                 Theme::color(ThemeColor::disabledFill));
    }

    void smallTextStaysNearTheBodySize() {
        const qreal body = Theme::font(TextStyle::body).pointSizeF();
        const qreal caption = Theme::font(TextStyle::caption).pointSizeF();
        QVERIFY2(caption >= 0.89 * body, qPrintable(QString::number(caption / body)));
        for (const TextStyle style : {TextStyle::footnote, TextStyle::subheadline, TextStyle::callout})
            QVERIFY(Theme::font(style).pointSizeF() >= caption);
    }
};

QTEST_MAIN(ContrastTest)
#include "tst_contrast.moc"
