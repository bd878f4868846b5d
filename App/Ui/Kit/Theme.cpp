#include "Theme.h"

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

struct Entry {
    ThemeColor color;
    QStringView name;
    QRgb light;
    QRgb dark;
};

constexpr std::array<Entry, 9> entries{{
    {ThemeColor::background, u"background", 0xF6F6F8, 0x151518},
    {ThemeColor::foreground, u"foreground", 0x1B1B1F, 0xEDEDF0},
    {ThemeColor::card, u"card", 0xFFFFFF, 0x222227},
    {ThemeColor::primary, u"primary", 0x3E5BD8, 0x8297F7},
    {ThemeColor::primaryForeground, u"primaryForeground", 0xFFFFFF, 0x10132A},
    {ThemeColor::muted, u"muted", 0xECECF0, 0x2B2B31},
    {ThemeColor::mutedForeground, u"mutedForeground", 0x676770, 0xA3A3AD},
    {ThemeColor::destructive, u"destructive", 0xD42C1E, 0xF4695C},
    {ThemeColor::border, u"border", 0xD9D9DF, 0x3A3A42},
}};

const Entry& entry(ThemeColor color) {
    return entries[static_cast<std::size_t>(color)];
}

constexpr const char* textColorProperty = "dovevarTextColor";
constexpr const char* backgroundColorProperty = "dovevarBackgroundColor";

void applyText(QWidget* widget, ThemeColor color) {
    const QColor value = Theme::color(color);
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == value && palette.color(QPalette::Text) == value &&
        palette.color(QPalette::ButtonText) == value)
        return;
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
    if (widget->autoFillBackground() && palette.color(QPalette::Window) == value)
        return;
    palette.setColor(QPalette::Window, value);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Re-applies the named colours when the application palette changes; a widget's own palette does not follow
// the application's for the roles it set.
class AppearanceFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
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
        const QColor accent = Theme::color(ThemeColor::primary, dark);
        if (palette.color(QPalette::Highlight) == accent && palette.color(QPalette::Link) == accent)
            return;
        palette.setColor(QPalette::Highlight, accent);
        palette.setColor(QPalette::HighlightedText, Theme::color(ThemeColor::primaryForeground, dark));
        palette.setColor(QPalette::Link, accent);
        QApplication::setPalette(palette);
    }

private:
    bool tint_ = false;

    static void reapply(QWidget* widget) {
        bool ok = false;
        const int text = widget->property(textColorProperty).toInt(&ok);
        if (ok)
            applyText(widget, static_cast<ThemeColor>(text));
        const int background = widget->property(backgroundColorProperty).toInt(&ok);
        if (ok)
            applyBackground(widget, static_cast<ThemeColor>(background));
        widget->update();
    }
};

AppearanceFollower* ensureFollower() {
    static QPointer<AppearanceFollower> follower;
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
    case TextStyle::callout:
        return 12.0 / 13.0;
    case TextStyle::subheadline:
        return 11.5 / 13.0;
    case TextStyle::footnote:
        return 10.5 / 13.0;
    case TextStyle::caption:
        return 10.0 / 13.0;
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
    const bool dark = isDark();
    switch (color) {
    case SystemColor::red:
        return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case SystemColor::orange:
        return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case SystemColor::yellow:
        return dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xF2, 0xC1, 0x00);
    case SystemColor::green:
        return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x28, 0xB4, 0x46);
    case SystemColor::gray:
        return dark ? QColor(0x63, 0x63, 0x68) : QColor(0xC7, 0xC7, 0xCC);
    case SystemColor::control:
        return dark ? QColor(0x3A, 0x3A, 0x3E) : QColor(0xE3, 0xE3, 0xE8);
    }
    return {};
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
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    f.setPointSizeF(base * scale(style));
    if (style == TextStyle::headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    f.setWeight(weight);
    return f;
}

QFont monospacedFont(TextStyle style) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont body = QApplication::font();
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
    if (AppearanceFollower* follower = ensureFollower()) {
        follower->setTint(true);
        AppearanceFollower::tintApplication();
    }
}

void applyAppearance(bool dark) {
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
        palette.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8A, 0x93));
        palette.setColor(QPalette::Light, QColor(0x44, 0x44, 0x4A));
        palette.setColor(QPalette::Midlight, QColor(0x38, 0x38, 0x3E));
        palette.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x30));
        palette.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x18));
        palette.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, QColor(0x6E, 0x6E, 0x76));
        palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2A, 0x2A, 0x2F));
    }
    const QColor accent = color(ThemeColor::primary, dark);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, color(ThemeColor::primaryForeground, dark));
    palette.setColor(QPalette::Link, accent);
    QApplication::setPalette(palette);
}

} // namespace Theme
