/*
 * A row with an icon and wrapped text that takes up no room in a layout until there is an error.
 * setMessage() fills and shows it and clear() empties and hides it, so being hidden is what stands
 * for "no error".
 */
#include "InlineError.h"

#include "SymbolIcons.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>

InlineError::InlineError(QWidget* parent) : QWidget(parent), text_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* icon = new QLabel(this);
    const QFont caption = Theme::font(TextStyle::caption);
    // Sizes the icon to one line of the caption font, so it lines up with the first line when the
    // message wraps.
    const int size = QFontMetrics(caption).height();
    // In "destructive", which stays legible on every ground; the platform's red does not.
    SymbolIcons::setSymbol(icon, u"exclamationmark.triangle", size, ThemeColor::destructive);
    row->addWidget(icon, 0, Qt::AlignTop);
    text_->setFont(caption);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    Theme::setTextColor(text_, ThemeColor::destructive);
    hide();
}

void InlineError::setMessage(const QString& message) {
    text_->setText(message);
    text_->setAccessibleName(message);
    setVisible(true);
}

void InlineError::clear() {
    text_->clear();
    hide();
}

// Asks isHidden() and not isVisible(): a message set before the parent window is shown is still
// reported.
QString InlineError::message() const {
    return isHidden() ? QString() : text_->text();
}
