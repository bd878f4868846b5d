#include "Sheet.h"

#include "ActionButton.h"
#include "ScreenFit.h"
#include "Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

Sheet::Sheet(int width, QWidget* parent) : QDialog(parent), preferredWidth_(width) {
    setWindowModality(Qt::WindowModal);
    Theme::setBackgroundColor(this, ThemeColor::background);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget(scroll_);
    Theme::setBackgroundColor(body_, ThemeColor::background);
    scroll_->setWidget(body_);
    frame->addWidget(scroll_);
    body_->installEventFilter(this);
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
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
        fitToContent();
    return handled;
}

bool Sheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::LayoutRequest)
        fitToContent();
    return QDialog::eventFilter(watched, event);
}

void Sheet::fitToContent() {
    QLayout* content = body_->layout();
    if (!content)
        return;
    const QSize room = ScreenFit::room(this);
    if (!sized_) {
        // Opened at the width it was made for; the user may widen it, and never narrow it below that.
        sized_ = true;
        setMinimumWidth(std::min(preferredWidth_, room.width()));
        resize(std::min(preferredWidth_, room.width()), height());
    }
    content->activate();
    const int bodyWidth =
        width() - (scroll_->verticalScrollBar()->isVisible() ? scroll_->verticalScrollBar()->width() : 0);
    const int wanted = content->hasHeightForWidth() ? content->totalHeightForWidth(bodyWidth)
                                                    : content->totalSizeHint().height();
    const int fitted = std::min(wanted, room.height());
    if (fitted > 0 && (minimumHeight() != fitted || maximumHeight() != fitted))
        setFixedHeight(fitted);
}
