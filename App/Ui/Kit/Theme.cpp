/*
 * Resolves named colours, system hues and text styles against the current application palette and
 * font, and keeps widgets coloured as the palette changes. Setting a named colour stores its enum
 * value as a property on the widget and writes the matching palette roles. A single event filter
 * on the application then reacts to a palette change: it renews the application's accent if asked
 * to, reads those properties back and applies the colours again. Light or dark is not stored
 * anywhere; it is worked out from the window colour when a colour is needed.
 */
#include "Theme.h"

#include "ThemeStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <array>

namespace Theme {
namespace {

// Colours are written 0xRRGGBB with no alpha, which suits QColor::fromRgb as it makes them opaque.
// Rows must stand in enum order, since entry() looks them up by position.
struct Entry {
    ThemeColor color;
    QStringView name;
    QRgb light;
    QRgb dark;
};

// Text colours reach 4.5:1 on every ground they are drawn on, outlines of inputs and the disabled fill 3:1
// (AppUi.contrast holds them to it).
constexpr std::array<Entry, 11> entries{{
    {ThemeColor::background, u"background", 0xF6F6F8, 0x151518},
    {ThemeColor::foreground, u"foreground", 0x1B1B1F, 0xEDEDF0},
    {ThemeColor::card, u"card", 0xFFFFFF, 0x222227},
    {ThemeColor::primary, u"primary", 0x3E5BD8, 0x8297F7},
    {ThemeColor::primaryForeground, u"primaryForeground", 0xFFFFFF, 0x10132A},
    {ThemeColor::muted, u"muted", 0xECECF0, 0x2B2B31},
    {ThemeColor::mutedForeground, u"mutedForeground", 0x676770, 0xA3A3AD},
    {ThemeColor::destructive, u"destructive", 0xC62A1D, 0xF4695C},
    {ThemeColor::border, u"border", 0xD9D9DF, 0x3A3A42},
    {ThemeColor::inputBorder, u"inputBorder", 0x80808A, 0x7A7A84},
    {ThemeColor::disabledFill, u"disabledFill", 0x7A7A84, 0x80808A},
}};

struct SystemEntry {
    SystemColor color;
    QRgb light;
    QRgb dark;
};

// The standard hues. Orange carries the calculator's white operator labels, so it is deep enough for them.
constexpr std::array<SystemEntry, 6> systemEntries{{
    {SystemColor::red, 0xFF3B30, 0xFF453A},
    {SystemColor::orange, 0xC24A00, 0xC24A00},
    {SystemColor::yellow, 0xF2C100, 0xFFD60A},
    {SystemColor::green, 0x28B446, 0x30D158},
    {SystemColor::gray, 0xC7C7CC, 0x636368},
    {SystemColor::control, 0xE3E3E8, 0x3A3A3E},
}};

// No range check: card has the value 2 and so reads the third row. A new colour needs a row at the
// same position as its enumerator and a larger array count.
const Entry& entry(ThemeColor color) {
    return entries[static_cast<std::size_t>(color)];
}

constexpr const char* textColorProperty = "dovevarTextColor";
constexpr const char* backgroundColorProperty = "dovevarBackgroundColor";

void applyText(QWidget* widget, ThemeColor color) {
    const QColor value = Theme::color(color);
    QPalette palette = widget->palette();
    // Setting a palette can send the widget a PaletteChange, which would redraw its symbol for
    // nothing if the colour is already there.
    if (palette.color(QPalette::WindowText) == value && palette.color(QPalette::Text) == value &&
        palette.color(QPalette::ButtonText) == value)
        return;
    // Labels draw with WindowText, input fields with Text and buttons with ButtonText, so setting
    // the three serves those kinds of widget alike.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, value);
        palette.setColor(QPalette::Inactive, role, value);
        QColor disabled = value;
        disabled.setAlphaF(0.45f);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    widget->setPalette(palette);
}

void applyBackground(QWidget* widget, ThemeColor color) {
    const QColor value = Theme::color(color);
    QPalette palette = widget->palette();
    // The colour alone is not enough: a child widget with that Window colour still paints no
    // ground until auto-fill is on.
    if (widget->autoFillBackground() && palette.color(QPalette::Window) == value)
        return;
    palette.setColor(QPalette::Window, value);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The accent for selections and links, the muted text colour for placeholders (a field's placeholder is often
// its only label); false when the palette has them already.
bool applyTint(QPalette& palette, bool dark) {
    // The appearance is a parameter because the palette being edited may not be installed yet, in
    // which case isDark() would still judge the old one.
    const QColor accent = Theme::color(ThemeColor::primary, dark);
    const QColor placeholder = Theme::color(ThemeColor::mutedForeground, dark);
    if (palette.color(QPalette::Highlight) == accent && palette.color(QPalette::Link) == accent &&
        palette.color(QPalette::PlaceholderText) == placeholder)
        return false;
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Theme::color(ThemeColor::primaryForeground, dark));
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    return true;
}

// Re-applies the named colours when the application palette changes; a widget's own palette does not follow
// the application's for the roles it set.
class AppearanceFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object sees events for other objects too, so without the
        // qApp test the whole walk over the widgets could run many times per change.
        if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
            if (tint_)
                tintApplication();
            const auto widgets = QApplication::allWidgets();
            for (QWidget* widget : widgets)
                reapply(widget);
        }
        return QObject::eventFilter(watched, event);
    }

public:
    void setTint(bool on) { tint_ = on; }

    static void tintApplication() {
        QPalette palette = QGuiApplication::palette();
        const bool dark = palette.color(QPalette::Window).lightness() < 128;
        // This ends the recursion: setPalette raises another ApplicationPaletteChange, the filter
        // calls back here, and the second pass finds the accent in place.
        if (!applyTint(palette, dark))
            return;
        QApplication::setPalette(palette);
    }

private:
    bool tint_ = false;

    static void reapply(QWidget* widget) {
        bool ok = false;
        const int text = widget->property(textColorProperty).toInt(&ok);
        // toInt leaves ok false when the property was never set, so widgets without a named colour
        // keep their own palette.
        if (ok)
            applyText(widget, static_cast<ThemeColor>(text));
        const int background = widget->property(backgroundColorProperty).toInt(&ok);
        if (ok)
            applyBackground(widget, static_cast<ThemeColor>(background));
        // Repaints widgets with no stored colour too, since they may read Theme colours while
        // painting.
        widget->update();
    }
};

AppearanceFollower* ensureFollower() {
    static QPointer<AppearanceFollower> follower;
    // The follower is the application's child and the QPointer clears itself when it is deleted,
    // so a later application object gets a new one. Without an application the result is null.
    if (!follower && qApp) {
        follower = new AppearanceFollower(qApp);
        qApp->installEventFilter(follower);
    }
    return follower;
}

// Point sizes relative to the body text, as desktop type scales go.
qreal scale(TextStyle style) {
    switch (style) {
    case TextStyle::title:
        return 22.0 / 13.0;
    case TextStyle::title2:
        return 17.0 / 13.0;
    case TextStyle::title3:
        return 15.0 / 13.0;
    case TextStyle::headline:
    case TextStyle::body:
        return 1.0;
    // The small styles stay at or above the desktop's small font, about 0.9 of the body text.
    case TextStyle::callout:
        return 0.96;
    case TextStyle::subheadline:
        return 0.94;
    case TextStyle::footnote:
        return 0.92;
    case TextStyle::caption:
        return 0.9;
    }
    return 1.0;
}

} // namespace

QString name(ThemeColor color) {
    return entry(color).name.toString();
}

std::optional<ThemeColor> colorNamed(QStringView name) {
    for (const Entry& e : entries)
        if (e.name == name)
            return e.color;
    return std::nullopt;
}

// Lightness runs from 0 to 255: the dark window 0x1E1E22 gives 32, the light background 0xF6F6F8
// gives 247.
bool isDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QColor color(ThemeColor color) {
    return Theme::color(color, isDark());
}

QColor color(ThemeColor color, bool dark) {
    return QColor::fromRgb(dark ? entry(color).dark : entry(color).light);
}

QColor systemColor(SystemColor color) {
    return systemColor(color, isDark());
}

QColor systemColor(SystemColor color, bool dark) {
    const SystemEntry& e = systemEntries[static_cast<std::size_t>(color)];
    return QColor::fromRgb(dark ? e.dark : e.light);
}

QColor secondaryText() {
    QColor c = QGuiApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}

QColor quaternaryFill() {
    QColor c = QGuiApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.14f);
    return c;
}

QFont font(TextStyle style, QFont::Weight weight) {
    QFont f = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels, so 10 points stand in. With a 13-point body,
    // title becomes 22 points.
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    f.setPointSizeF(base * scale(style));
    // Normal is also the default argument, so a headline asked for in Normal explicitly comes out
    // DemiBold too.
    if (style == TextStyle::headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    f.setWeight(weight);
    return f;
}

QFont monospacedFont(TextStyle style) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont body = QApplication::font();
    // Scaled from the application font, not the fixed font's own size, so monospaced text matches
    // body text of the same style.
    const qreal base = body.pointSizeF() > 0 ? body.pointSizeF() : 10.0;
    f.setPointSizeF(base * scale(style));
    return f;
}

void setTextColor(QWidget* widget, ThemeColor color) {
    ensureFollower();
    widget->setProperty(textColorProperty, static_cast<int>(color));
    applyText(widget, color);
}

void setBackgroundColor(QWidget* widget, ThemeColor color) {
    ensureFollower();
    widget->setProperty(backgroundColorProperty, static_cast<int>(color));
    applyBackground(widget, color);
}

std::optional<ThemeColor> textColorOf(const QWidget* widget) {
    bool ok = false;
    const int value = widget->property(textColorProperty).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<ThemeColor>(value);
}

void tintControls() {
    // The style goes in first, so that the palette read and tinted below is the one in force under
    // it.
    ThemeStyle::install();
    if (AppearanceFollower* follower = ensureFollower()) {
        // Without the flag the accent would be set once and lost when the desktop installs a new
        // palette.
        follower->setTint(true);
        AppearanceFollower::tintApplication();
    }
}

void applyAppearance(bool dark) {
    ThemeStyle::install();
    QPalette palette = QApplication::style()->standardPalette();
    if (dark) {
        const QColor window(0x1E, 0x1E, 0x22);
        const QColor base(0x26, 0x26, 0x2B);
        const QColor text(0xEC, 0xEC, 0xEF);
        const QColor button(0x32, 0x32, 0x38);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, button);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::ToolTipBase, base);
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::Light, QColor(0x44, 0x44, 0x4A));
        palette.setColor(QPalette::Midlight, QColor(0x38, 0x38, 0x3E));
        palette.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x30));
        palette.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x18));
        palette.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
        // Must follow the calls above: setColor without a group writes all groups and would
        // overwrite the disabled colours.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, QColor(0x6E, 0x6E, 0x76));
        palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2A, 0x2A, 0x2F));
    }
    applyTint(palette, dark);
    QApplication::setPalette(palette);
}

} // namespace Theme
