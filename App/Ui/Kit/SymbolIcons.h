#pragma once

#include "Theme.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

#include <optional>

class QAbstractButton;
class QLabel;
class QWidget;

// Icons by the symbol names the screens use ("lock.fill", "eye.slash", "touchid"). Each name maps to
// freedesktop icon-theme names, tried in order in the desktop's theme and then in Adwaita; when none is
// installed, a simple drawing of our own stands in, so an icon is never null. Symbols are monochrome: they
// are drawn in the tint they are given.
namespace SymbolIcons {

// The theme names tried for a symbol, best first; empty for a name we do not know.
QStringList themeNames(QStringView symbol);
// True when the desktop's theme (or Adwaita) has an icon for the symbol.
bool hasThemeIcon(QStringView symbol);

QIcon icon(QStringView symbol, const QColor& tint);
QPixmap pixmap(QStringView symbol, int size, const QColor& tint, qreal devicePixelRatio = 1.0);

// Shows the symbol on a label (at the given pixel size) or a button (at its icon size), in the named colour,
// re-drawn when the appearance changes. The widget's "symbol" property holds the name, for tests and for
// accessibility tools that want to know what is drawn.
void setSymbol(QLabel* label, QStringView symbol, int size, ThemeColor tint);
void setSymbol(QAbstractButton* button, QStringView symbol, ThemeColor tint);
// The same in one of the standard hues, or in the button's own text colour when no tint is given.
void setSymbol(QAbstractButton* button, QStringView symbol, std::optional<SystemColor> tint = std::nullopt);
QString symbolOf(const QWidget* widget);

} // namespace SymbolIcons
