/*
 * Lays out the name field and its buttons, and lets a subclass decide what a confirmed name does.
 * A click on the confirm button runs confirm(), which trims the text, passes it to confirmed() and
 * closes the sheet only if that returns true.
 */
#include "NameSheet.h"

#include "ActionButton.h"
#include "TextLabel.h"

#include <QLineEdit>
#include <QVBoxLayout>

NameSheet::NameSheet(const QString& heading, const QString& confirmTitle, const QString& initialName,
                     QWidget* parent)
    : Sheet(360, parent) {
    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    auto* title = new TextLabel(heading, TextStyle::headline, ThemeColor::foreground, this);
    title->weight(QFont::DemiBold);
    stack->addWidget(title);
    field_ = new QLineEdit(initialName, this);
    field_->setPlaceholderText(tr("Name"));
    field_->setAccessibleName(tr("Name"));
    field_->setFixedWidth(320);
    stack->addWidget(field_);
    // Return reaches the default button (the field lets it through), so it confirms exactly once.
    confirm_ = addButtonRow(stack, confirmTitle);
    connect(confirm_, &QPushButton::clicked, this, &NameSheet::confirm);
}

QString NameSheet::trimmedName() const {
    return field_->text().trimmed();
}

// Nothing is filtered here: a field of blanks arrives as an empty string, so a subclass that needs
// a name must test for it. Returning false keeps the sheet open with the text as typed.
void NameSheet::confirm() {
    if (confirmed(trimmedName()))
        accept();
}
