#include "ContentUnavailableView.h"

#include "SymbolIcons.h"
#include "TextLabel.h"

#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(const QString& symbol, const QString& title, QWidget* parent)
    : QWidget(parent), symbol_(symbol), title_(title) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    stack->addStretch(1);
    auto* icon = new QLabel(this);
    SymbolIcons::setSymbol(icon, symbol, 40, ThemeColor::mutedForeground);
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon);
    auto* text = new TextLabel(title, TextStyle::title3, ThemeColor::mutedForeground, this);
    text->centred();
    stack->addWidget(text);
    stack->addStretch(1);
}
