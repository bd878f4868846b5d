/*
 * Stacks an icon and a text between two equal stretches, which keep the pair vertically centred at
 * whatever height it is given, and lets setContent() change both without building new widgets.
 */
#include "ContentUnavailableView.h"

#include "SymbolIcons.h"
#include "TextLabel.h"

#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(const QString& symbol, const QString& title, QWidget* parent)
    : QWidget(parent), symbol_(symbol), title_(title) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    stack->addStretch(1);
    icon_ = new QLabel(this);
    SymbolIcons::setSymbol(icon_, symbol, 40, ThemeColor::mutedForeground);
    icon_->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon_);
    text_ = new TextLabel(title, TextStyle::title3, ThemeColor::mutedForeground, this);
    text_->centred();
    stack->addWidget(text_);
    stack->addStretch(1);
}

void ContentUnavailableView::setContent(const QString& symbol, const QString& title) {
    // Compared before symbol_ is overwritten, so the icon is set again only when the symbol really
    // differs.
    if (symbol != symbol_)
        SymbolIcons::setSymbol(icon_, symbol, 40, ThemeColor::mutedForeground);
    symbol_ = symbol;
    title_ = title;
    text_->setText(title);
}
