/*
 * Builds a button out of child labels in a layout and leaves the click, key and pressed state to
 * QAbstractButton. The labels draw all the content, so paintEvent adds only a background behind
 * them while the row is focused or pressed. Size questions go to the layout, because the wrapped
 * explanation makes the height depend on the width.
 */
#include "ChoiceRow.h"

#include "ReturnKey.h"
#include "SymbolIcons.h"
#include "TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ChoiceRow::ChoiceRow(const QString& symbol, const QString& title, const QString& explanation, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(explanation);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by a click, so the focus ring does not appear when the row is
    // used with the mouse.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(24);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SymbolIcons::setSymbol(icon, symbol, 20, ThemeColor::foreground);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new TextLabel(title, TextStyle::footnote, ThemeColor::foreground, this);
    titleLabel->weight(QFont::Medium);
    texts->addWidget(titleLabel);
    texts->addWidget(new TextLabel(explanation, TextStyle::caption, ThemeColor::mutedForeground, this));
    row->addLayout(texts, 1);

    // The labels cover most of the row. Letting the mouse through them makes a press land on the
    // button itself, which then tracks it as one click area.
    for (QLabel* label : findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ChoiceRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize ChoiceRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

// A narrower row wraps the explanation onto more lines and needs more height; the parent's layout
// asks here because hasHeightForWidth() is true.
int ChoiceRow::heightForWidth(int width) const {
    return layout()->heightForWidth(width);
}

void ChoiceRow::keyPressEvent(QKeyEvent* event) {
    // Handled here, so that the sheet's default button does not take the same Return.
    if (isPlainReturnKey(event)) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ChoiceRow::paintEvent(QPaintEvent*) {
    if (!hasFocus() && !isDown())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor shade = Theme::color(ThemeColor::muted);
    if (isDown())
        shade = shade.darker(105);
    // The ring belongs to focus alone: a row pressed without focus gets the shade without an
    // outline.
    p.setPen(hasFocus() ? QPen(Theme::color(ThemeColor::primary), 1.5) : Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(rect()).adjusted(-0.5, -0.5, 0.5, 0.5), 6, 6);
}
