#include "Sheet.h"

#include "ActionButton.h"
#include "Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>

Sheet::Sheet(int width, QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    Theme::setBackgroundColor(this, ThemeColor::background);
}

ActionButton* Sheet::addButtonRow(QBoxLayout* stack, const QString& primaryTitle) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new ActionButton(QStringLiteral("Cancel"), ActionButton::Look::bordered, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    ActionButton* primary = nullptr;
    if (!primaryTitle.isEmpty()) {
        primary = new ActionButton(primaryTitle, ActionButton::Look::prominent, this);
        primary->setDefault(true);
        row->addWidget(primary);
    }
    stack->addLayout(row);
    return primary;
}

void Sheet::done(int result) {
    const bool wasActive = isActiveWindow();
    QDialog::done(result);
    if (wasActive && parentWidget())
        parentWidget()->window()->activateWindow();
}

bool Sheet::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fitHeight();
    return handled;
}

void Sheet::fitHeight() {
    QLayout* content = layout();
    if (!content)
        return;
    content->activate();
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(width())
                                                    : content->totalSizeHint().height();
    if (height > 0 && height != this->height())
        setFixedHeight(height);
}
