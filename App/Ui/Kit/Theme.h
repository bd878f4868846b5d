#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QWidget;

// The named colours every screen draws with, in a light and a dark appearance. "border" outlines cards,
// tiles and dividers; "inputBorder" outlines what takes input (fields, check boxes, radio buttons), strong
// enough to find on every ground; "disabledFill" is a prominent button that cannot be pressed now.
enum class ThemeColor {
    background,
    foreground,
    card,
    primary,
    primaryForeground,
    muted,
    mutedForeground,
    destructive,
    border,
    inputBorder,
    disabledFill,
};

// The platform's standard hues, used where a screen wants a fixed signal colour rather than the palette's.
enum class SystemColor { red, orange, yellow, green, gray, control };

// Text styles from the largest to the smallest; sizes follow the application font.
enum class TextStyle { title, title2, title3, headline, subheadline, body, callout, footnote, caption };

// One place for the application's colours and type. The appearance follows the application palette: a dark
// window colour selects the dark set, so switching the desktop to dark (or a test setting a dark palette)
// switches every screen.
namespace Theme {

// The colour's name as screens and tests spell it ("mutedForeground"); case-sensitive.
QString name(ThemeColor color);
std::optional<ThemeColor> colorNamed(QStringView name);

bool isDark();
QColor color(ThemeColor color);
QColor color(ThemeColor color, bool dark);
QColor systemColor(SystemColor color);
QColor systemColor(SystemColor color, bool dark);
// Secondary and quaternary text over the current window colour.
QColor secondaryText();
QColor quaternaryFill();

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(TextStyle style);

// Draws the widget's text (and its icons' tint, where the widget asks) in the named colour, and keeps doing
// so when the appearance changes.
void setTextColor(QWidget* widget, ThemeColor color);
// Fills the widget's background with the named colour, following appearance changes too.
void setBackgroundColor(QWidget* widget, ThemeColor color);
// The named colour a widget's text was given with setTextColor, if any.
std::optional<ThemeColor> textColorOf(const QWidget* widget);

// Makes the platform's controls use the theme: the accent for selection, focus and links, the muted text
// colour for placeholders, and the theme's own outlines for fields, check boxes and radio buttons (ThemeStyle),
// now and after every change of appearance.
void tintControls();

// Sets the palette a fresh application uses for the given appearance (the screenshot gallery's light and
// dark renders); the real application keeps the desktop's palette.
void applyAppearance(bool dark);

} // namespace Theme
