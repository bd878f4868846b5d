/*
 * Paints a push button by hand in one of four looks: prominent and bordered have a filled frame,
 * while link and plain show only their text. Setters store the state and ask for a repaint or a
 * new layout, sizeHint() works out the room from the same font, symbol and text that paintEvent()
 * draws, and the two have to stay in step. While busy, a timer advances a step counter and the
 * painter shows a spinner in place of the label.
 */
#include "ActionButton.h"

#include "ProgressSpinner.h"
#include "ReturnKey.h"
#include "SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QTimerEvent>

ActionButton::ActionButton(const QString& title, Look look, QWidget* parent)
    : QPushButton(title, parent), look_(look) {
    setCursor(look == Look::link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Links and plain text take focus from the Tab key but not from a click.
    setFocusPolicy(look == Look::link || look == Look::plain ? Qt::TabFocus : Qt::StrongFocus);
    // Keeps a dialog from making this button its default when it gains focus; a caller that wants
    // that role uses setDefault().
    setAutoDefault(false);
    setFlat(look == Look::link || look == Look::plain);
    if (look == Look::link)
        setFont(Theme::font(TextStyle::body));
}

void ActionButton::setSymbolName(const QString& symbol) {
    symbol_ = symbol;
    // Also published as a dynamic property, so that the symbol can be read through QObject alone.
    setProperty("symbol", symbol);
    // The symbol widens the button, so layouts must ask for its size again; a tint changes colours
    // only and needs just a repaint.
    updateGeometry();
    update();
}

void ActionButton::setTint(ThemeColor tint) {
    tint_ = tint;
    update();
}

void ActionButton::setTextTint(ThemeColor tint) {
    textTint_ = tint;
    update();
}

void ActionButton::setLarge(bool large) {
    large_ = large;
    updateGeometry();
}

void ActionButton::setBusy(bool busy) {
    // Setting the same state again leaves a running spinner undisturbed.
    if (busy_ == busy)
        return;
    busy_ = busy;
    // Zero stands for no timer. Twelve steps of 80 ms make one turn in 960 ms.
    if (busy && !spinnerTimer_)
        spinnerTimer_ = startTimer(80);
    if (!busy && spinnerTimer_) {
        killTimer(spinnerTimer_);
        spinnerTimer_ = 0;
    }
    update();
}

void ActionButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() == spinnerTimer_) {
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        update();
        return;
    }
    QPushButton::timerEvent(event);
}

// The full rectangle takes clicks, rounded corners and the space round a link's text included.
bool ActionButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

QSize ActionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int iconSpace = symbol_.isEmpty() ? 0 : metrics.height() + 6;
    const bool framed = look_ == Look::prominent || look_ == Look::bordered;
    const int padX = framed ? (large_ ? 18 : 12) : 5;
    // Links and plain text keep room round their text for the focus ring.
    const int height = framed ? metrics.height() + (large_ ? 16 : 10) : metrics.height() + 6;
    // With a font height of 16 and text 40 wide, a bordered button with a symbol is 40 + 22 + 24 =
    // 86 by 26; when large, it is 98 by 32.
    return {metrics.horizontalAdvance(text()) + iconSpace + 2 * padX, height};
}

QSize ActionButton::minimumSizeHint() const {
    // Stops layouts from squeezing the button below the size of its label.
    return sizeHint();
}

void ActionButton::keyPressEvent(QKeyEvent* event) {
    if (isPlainReturnKey(event)) {
        if (isEnabled() && !busy_)
            click();
        // Accepted even when the button is disabled or busy, so that the key does not travel on
        // and press the dialog's default button.
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

QColor ActionButton::fillColor() const {
    switch (look_) {
    case Look::prominent:
        if (!isEnabled())
            return Theme::color(ThemeColor::disabledFill);
        return Theme::color(tint_.value_or(ThemeColor::primary));
    case Look::bordered:
        return palette().color(QPalette::Button);
    case Look::link:
    case Look::plain:
        return Qt::transparent;
    }
    return Qt::transparent;
}

QColor ActionButton::labelColor() const {
    // An explicit text tint wins over the look's own colour and over `tint_`, which colours only a
    // prominent fill or a link's text.
    if (textTint_)
        return Theme::color(*textTint_);
    switch (look_) {
    case Look::prominent:
        return Theme::color(ThemeColor::primaryForeground);
    case Look::link:
        return Theme::color(tint_.value_or(ThemeColor::primary));
    case Look::bordered:
    case Look::plain:
        return palette().color(QPalette::ButtonText);
    }
    return palette().color(QPalette::ButtonText);
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A prominent button has colours of its own for that.
    if (!isEnabled() && look_ != Look::prominent)
        p.setOpacity(0.45);
    // Half a pixel in from each side, a one-pixel outline falls on whole pixels and stays inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = large_ ? 8 : 6;

    if (look_ == Look::prominent || look_ == Look::bordered) {
        QPainterPath shape;
        shape.addRoundedRect(frame, radius, radius);
        QColor fill = fillColor();
        // A pressed button moves away from its background: lighter in a dark theme, darker in a
        // light one.
        if (isDown())
            fill = Theme::isDark() ? fill.lighter(120) : fill.darker(115);
        p.fillPath(shape, fill);
        if (look_ == Look::bordered) {
            p.setPen(QPen(Theme::color(ThemeColor::border), 1.0));
            p.drawPath(shape);
        }
    }
    if (hasFocus()) {
        // Framed looks ring their frame; a link or plain text, which has none, gets a ring round its text.
        p.setPen(QPen(Theme::color(ThemeColor::primary), look_ == Look::prominent || look_ == Look::bordered
                                                             ? 2.0
                                                             : 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    const QColor ink = labelColor();
    if (busy_) {
        // The radius leaves 4 free above and below but stops at 8: a button 26 high has a frame of
        // 25, and 12.5 - 4 = 8.5 becomes 8.
        ProgressSpinner::paint(p, frame.center(), qMin(frame.height() / 2 - 4, 8.0), spinnerStep_, ink);
        return;
    }

    const QFontMetrics metrics(font());
    const int iconSize = symbol_.isEmpty() ? 0 : metrics.height();
    const int gap = symbol_.isEmpty() ? 0 : 6;
    const int textWidth = metrics.horizontalAdvance(text());
    const int total = iconSize + gap + textWidth;
    qreal x = frame.center().x() - total / 2.0;
    // In a widget narrower than its label, centring would start left of the edge; this keeps the
    // beginning visible and lets the end be cut.
    if (look_ == Look::link || look_ == Look::plain)
        x = qMax(frame.left() + 1, x);
    if (!symbol_.isEmpty()) {
        // Rendered for the screen's pixel ratio, so that the symbol stays sharp on scaled
        // displays.
        const QPixmap pixmap = SymbolIcons::pixmap(symbol_, iconSize, ink, devicePixelRatioF());
        p.drawPixmap(QPointF(x, frame.center().y() - iconSize / 2.0), pixmap);
        x += iconSize + gap;
    }
    p.setPen(ink);
    p.setFont(font());
    // The 2 extra pixels are slack, so that rounding does not clip the last letter.
    p.drawText(QRectF(x, frame.top(), textWidth + 2, frame.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}
