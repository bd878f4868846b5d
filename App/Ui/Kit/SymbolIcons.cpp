/*
 * Turns a symbol name and a tint into a one-colour pixmap or icon and keeps it current on a
 * widget. A name is looked up in a static table of theme icon names; the first one the icon theme
 * can draw is painted, otherwise a vector drawing takes its place, and the result is recoloured
 * with the tint. The setSymbol overloads wrap that work in a closure held by an event filter
 * parented to the widget, which runs it at once and again when the palette or enabled state
 * changes. The first theme lookup also sets up Qt's icon theme for the whole process.
 */
#include "SymbolIcons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <functional>
#include <initializer_list>

namespace SymbolIcons {
namespace {

struct Mapping {
    const char* symbol;
    std::initializer_list<const char*> themeNames;
};

const QHash<QString, QStringList>& table() {
    static const QHash<QString, QStringList> names = [] {
        const std::initializer_list<Mapping> mappings = {
            {"lock.fill", {"changes-prevent-symbolic", "system-lock-screen-symbolic"}},
            {"lock.open", {"changes-allow-symbolic"}},
            {"lock.shield", {"security-high-symbolic", "channel-secure-symbolic"}},
            {"key.fill", {"dialog-password-symbolic"}},
            {"key.horizontal", {"dialog-password-symbolic"}},
            {"key.horizontal.fill", {"dialog-password-symbolic"}},
            {"touchid", {"auth-fingerprint-symbolic"}},
            {"eye", {"view-reveal-symbolic"}},
            {"eye.slash", {"view-conceal-symbolic"}},
            {"exclamationmark.triangle", {"dialog-warning-symbolic"}},
            {"folder", {"folder-symbolic"}},
            {"folder.fill", {"folder-symbolic"}},
            {"folder.badge.plus", {"folder-new-symbolic"}},
            {"trash", {"user-trash-symbolic"}},
            {"arrow.down.doc", {"document-save-symbolic"}},
            {"arrow.down.doc.fill", {"document-open-symbolic"}},
            {"doc.on.doc", {"edit-copy-symbolic"}},
            // "doc" (a file of no known kind) and "doc.text" (plain text) are drawn by us, a blank page and a
            // page of lines: the theme draws both as the same blank page.
            {"printer", {"printer-symbolic", "document-print-symbolic"}},
            {"house", {"user-home-symbolic", "go-home-symbolic"}},
            {"clock", {"document-open-recent-symbolic"}},
            {"camera", {"camera-photo-symbolic"}},
            {"magnifyingglass", {"system-search-symbolic", "edit-find-symbolic"}},
            {"gearshape", {"emblem-system-symbolic", "preferences-system-symbolic"}},
            {"plus", {"list-add-symbolic"}},
            {"checkmark", {"object-select-symbolic"}},
            {"checkmark.circle", {"emblem-ok-symbolic", "object-select-symbolic"}},
            {"arrow.up.arrow.down", {"view-sort-descending-symbolic", "view-sort-ascending-symbolic"}},
            {"square.grid.2x2", {"view-grid-symbolic"}},
            {"list.bullet", {"view-list-symbolic"}},
            {"photo", {"image-x-generic-symbolic"}},
            {"photo.on.rectangle", {"insert-image-symbolic", "image-x-generic-symbolic"}},
            {"film", {"video-x-generic-symbolic"}},
            // "tag" is drawn by us: the theme's nearest icon is a bookmark with a plus, which reads as "add".
            // Item views
            {"doc.richtext", {"x-office-document-symbolic", "text-x-generic-symbolic"}},
            {"doc.zipper", {"package-x-generic-symbolic"}},
            {"waveform", {"audio-x-generic-symbolic"}},
            {"play.fill", {"media-playback-start-symbolic"}},
            {"xmark", {"window-close-symbolic"}},
            {"ellipsis.circle", {"view-more-symbolic"}},
            {"square.and.arrow.up", {"document-send-symbolic"}},
            {"clock.arrow.circlepath", {"document-open-recent-symbolic"}},
            {"clock.badge.xmark", {"edit-clear-all-symbolic", "edit-clear-symbolic"}},
            {"arrow.triangle.2.circlepath", {"view-refresh-symbolic"}},
            // Library content area
            {"chevron.right", {"go-next-symbolic"}},
            {"lock.rectangle.stack", {"system-lock-screen-symbolic"}},
        };
        QHash<QString, QStringList> result;
        // Appending keeps the written order, which is the order of preference: "lock.fill" yields
        // changes-prevent-symbolic first, then system-lock-screen-symbolic. A symbol listed twice
        // would have its names joined, not replaced.
        for (const Mapping& mapping : mappings)
            for (const char* name : mapping.themeNames)
                result[QLatin1String(mapping.symbol)].append(QLatin1String(name));
        return result;
    }();
    return names;
}

QIcon themeIcon(QStringView symbol) {
    // The theme setup runs once per process and changes Qt's global icon settings. It has to come
    // before the first fromTheme call, and a theme changed later is not adjusted again here.
    static bool fallbackSet = false;
    if (!fallbackSet) {
        // Without a desktop session (offscreen, or a bare window manager) Qt knows no theme; Adwaita is the
        // one our install script brings.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList dataFolders =
            QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        // Adds the icons folder below each data location, for example /usr/share/icons for
        // /usr/share, if it exists and is not listed yet. They go to the end, so paths Qt already
        // had are searched first.
        for (const QString& folder : dataFolders) {
            const QString icons = folder + QStringLiteral("/icons");
            if (!paths.contains(icons) && QFileInfo(icons).isDir())
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        fallbackSet = true;
    }
    for (const QString& name : themeNames(symbol)) {
        QIcon icon = QIcon::fromTheme(name);
        // A non-null icon may still have nothing to draw, so it must list at least one size or,
        // failing that, yield a real 16-pixel pixmap; otherwise the next name is tried.
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon;
        if (!icon.isNull() && !icon.pixmap(16).isNull())
            return icon;
    }
    return {};
}

// Our stand-ins, drawn in a 24 x 24 box with the given pen colour.
void drawFallback(QPainter& p, QStringView symbol) {
    p.setRenderHint(QPainter::Antialiasing);
    // The colour arrives in the painter's brush, so it has to be read into the pen and ink before
    // the brush is cleared. With no brush the shapes below are outlines.
    QPen pen(p.brush().color(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QColor ink = p.brush().color();
    p.setBrush(Qt::NoBrush);
    // A prefix match lets variants share a drawing: "lock.shield" and "lock.rectangle.stack" both
    // get the closed padlock.
    if (symbol.startsWith(u"lock")) {
        const bool open = symbol == u"lock.open";
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 7.5);
        // The arc's box is centred on (12, 7.5); starting at 180 degrees and sweeping -180 runs
        // from (8, 7.5) over the top to (16, 7.5). The open lock stops there, 3.5 units above the
        // body.
        shackle.arcTo(8, 3, 8, 9, 180, -180);
        if (!open)
            shackle.lineTo(16, 11);
        p.drawPath(shackle);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    } else if (symbol.startsWith(u"key")) {
        p.drawEllipse(QRectF(3, 8, 8, 8));
        p.drawLine(QPointF(11, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
    } else if (symbol.startsWith(u"eye")) {
        QPainterPath eye;
        eye.moveTo(2, 12);
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (symbol == u"eye.slash")
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
    } else if (symbol.startsWith(u"exclamationmark")) {
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(22, 20);
        triangle.lineTo(2, 20);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
    } else if (symbol.startsWith(u"folder")) {
        QPainterPath folder;
        folder.moveTo(3, 6);
        folder.lineTo(9, 6);
        folder.lineTo(11, 8);
        folder.lineTo(21, 8);
        folder.lineTo(21, 19);
        folder.lineTo(3, 19);
        folder.closeSubpath();
        p.drawPath(folder);
    } else if (symbol == u"tray") {
        // An open tray: a rim with a notch, over a box.
        QPainterPath tray;
        tray.moveTo(3, 13);
        tray.lineTo(8, 13);
        tray.lineTo(9.5, 16);
        tray.lineTo(14.5, 16);
        tray.lineTo(16, 13);
        tray.lineTo(21, 13);
        p.drawPath(tray);
        p.drawRoundedRect(QRectF(3, 5, 18, 15), 2, 2);
    } else if (symbol == u"tag") {
        // A luggage label: square at the back, pointed at the front, with its eyelet.
        QPainterPath tag;
        tag.moveTo(3, 5);
        tag.lineTo(13, 5);
        tag.lineTo(21, 12);
        tag.lineTo(13, 19);
        tag.lineTo(3, 19);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QPointF(13, 12), 1.5, 1.5);
    } else if (symbol == u"touchid") {
        // Three concentric arcs with radii 3, 6 and 9. Qt counts angles in sixteenths of a degree,
        // so each starts at 200 degrees and spans 300, leaving a 60-degree gap on the left.
        for (int r = 3; r <= 9; r += 3)
            p.drawArc(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 200 * 16, 300 * 16);
    } else {
        // Documents, printers and everything else: a page with a folded corner; plain text has lines on it.
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(14, 3);
        page.lineTo(19, 8);
        page.lineTo(19, 21);
        page.lineTo(6, 21);
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(14, 3), QPointF(14, 8));
        p.drawLine(QPointF(14, 8), QPointF(19, 8));
        if (symbol == u"doc.text")
            for (const qreal y : {12.0, 15.0, 18.0})
                p.drawLine(QPointF(9, y), QPointF(16, y));
    }
}

QPixmap render(QStringView symbol, int size, const QColor& tint, qreal dpr) {
    // Device pixels: size 16 at a ratio of 1.5 gives 24. The minimum of 1 keeps the image valid
    // for the painter when size is zero or less.
    const int pixels = qMax(1, qRound(size * dpr));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QIcon icon = themeIcon(symbol);
    if (!icon.isNull()) {
        icon.paint(&p, QRect(0, 0, pixels, pixels));
    } else {
        p.scale(pixels / 24.0, pixels / 24.0);
        p.setBrush(tint);
        drawFallback(p, symbol);
        // The tint fill below uses pixel coordinates; under a 16-pixel image's scale of 2/3 it
        // would cover less than 11 pixels each way and leave the rest untinted.
        p.resetTransform();
    }
    // Monochrome in the tint, whatever colours the theme drew.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the tint by the alpha already in the image, so the clear background
    // stays clear and antialiased edges stay soft.
    p.fillRect(image.rect(), tint);
    p.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Set after painting, which worked in device pixels: a 32-pixel image with ratio 2 is then
    // laid out as 16.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

constexpr const char* symbolProperty = "symbol";

// Re-draws a widget's symbol when its palette changes (a switch between light and dark).
class SymbolRefresher : public QObject {
public:
    // Being the widget's child, the refresher goes when the widget does, so the widget pointer
    // captured in apply is not used after the widget is gone. Running apply here gives the first
    // drawing.
    SymbolRefresher(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
        apply_();
    }

protected:
    // Passes the event on to the widget in either case. EnabledChange counts because one setSymbol
    // overload picks a different colour for a disabled button.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
            apply_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> apply_;
};

void attach(QWidget* widget, QStringView symbol, std::function<void()> apply) {
    widget->setProperty(symbolProperty, symbol.toString());
    for (auto* old : widget->findChildren<SymbolRefresher*>(Qt::FindDirectChildrenOnly))
        delete old;
    new SymbolRefresher(widget, std::move(apply));
}

} // namespace

QStringList themeNames(QStringView symbol) {
    return table().value(symbol.toString());
}

bool hasThemeIcon(QStringView symbol) {
    return !themeIcon(symbol).isNull();
}

QPixmap pixmap(QStringView symbol, int size, const QColor& tint, qreal devicePixelRatio) {
    return render(symbol, size, tint, devicePixelRatio);
}

// Renders eight pixmaps, so Qt can choose a close match for the button's icon size and screen. The
// second loop's sizes are logical: 16 at ratio 2 is a 32-pixel image.
QIcon icon(QStringView symbol, const QColor& tint) {
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48})
        result.addPixmap(render(symbol, size, tint, 1.0));
    for (const int size : {16, 24, 32})
        result.addPixmap(render(symbol, size, tint, 2.0));
    return result;
}

// The name is copied because the view may not outlive this call, while the closure does. Colour
// and pixel ratio are read on each run, so a redraw uses the current values.
void setSymbol(QLabel* label, QStringView symbol, int size, ThemeColor tint) {
    const QString name = symbol.toString();
    attach(label, symbol, [label, name, size, tint] {
        label->setPixmap(render(name, size, Theme::color(tint), label->devicePixelRatioF()));
    });
}

void setSymbol(QAbstractButton* button, QStringView symbol, ThemeColor tint) {
    const QString name = symbol.toString();
    attach(button, symbol, [button, name, tint] { button->setIcon(icon(name, Theme::color(tint))); });
}

void setSymbol(QAbstractButton* button, QStringView symbol, std::optional<SystemColor> tint) {
    const QString name = symbol.toString();
    attach(button, symbol, [button, name, tint] {
        // Resolved on each run, not when the symbol is set, so it follows the palette. A disabled
        // button's own palette colour replaces even an explicit tint.
        QColor color = tint ? Theme::systemColor(*tint) : button->palette().color(QPalette::ButtonText);
        if (!button->isEnabled())
            color = button->palette().color(QPalette::Disabled, QPalette::ButtonText);
        button->setIcon(icon(name, color));
    });
}

// Empty for a widget that was never given a symbol, as the missing property converts to an empty
// string.
QString symbolOf(const QWidget* widget) {
    return widget->property(symbolProperty).toString();
}

} // namespace SymbolIcons
