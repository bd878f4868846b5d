#include "Sheet.h"

#include "ActionButton.h"
#include "OperationProgressView.h"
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
    // The keyboard goes to the sheet's controls, never to the scroll area round them, which scrolls to
    // whichever control has it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    body_ = new QWidget(scroll_);
    Theme::setBackgroundColor(body_, ThemeColor::background);
    scroll_->setWidget(body_);
    frame->addWidget(scroll_);
    body_->installEventFilter(this);
}

ActionButton* Sheet::addButtonRow(QBoxLayout* stack, const QString& primaryTitle) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new ActionButton(tr("Cancel"), ActionButton::Look::bordered, this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel_);
    ActionButton* primary = nullptr;
    if (!primaryTitle.isEmpty()) {
        primary = new ActionButton(primaryTitle, ActionButton::Look::prominent, this);
        primary->setDefault(true);
        row->addWidget(primary);
    }
    stack->addLayout(row);
    syncButtons();
    return primary;
}

OperationProgressView* Sheet::addProgressRow(QBoxLayout* stack) {
    progress_ = new OperationProgressView(OperationProgressView::Layout::sheet, this);
    stack->addWidget(progress_);
    connect(progress_, &OperationProgressView::recordChanged, this, &Sheet::syncButtons);
    return progress_;
}

bool Sheet::working() const {
    return progress_ && progress_->record();
}

void Sheet::syncButtons() {
    if (cancel_)
        cancel_->setVisible(!working());
}

void Sheet::reject() {
    if (working())
        progress_->requestCancel();
    else
        QDialog::reject();
}

void Sheet::done(int result) {
    const bool wasActive = isActiveWindow();
    QDialog::done(result);
    if (wasActive && parentWidget())
        parentWidget()->window()->activateWindow();
}

void Sheet::setVisible(bool visible) {
    // Sized before it first shows, so that it opens at its size rather than at the dialog's own guess.
    if (visible && !sized_) {
        ensurePolished();
        fitToContent();
    }
    QDialog::setVisible(visible);
}

bool Sheet::event(QEvent* event) {
    // Changes of the content or of the width are fitted once the events that caused them are done.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::Resize)
        scheduleFit();
    return handled;
}

bool Sheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::LayoutRequest)
        scheduleFit();
    return QDialog::eventFilter(watched, event);
}

void Sheet::scheduleFit() {
    if (fitPending_)
        return;
    fitPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fitPending_ = false;
            fitToContent();
        },
        Qt::QueuedConnection);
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
    const bool wraps = content->hasHeightForWidth();
    const int wanted = wraps ? content->totalHeightForWidth(bodyWidth) : content->totalSizeHint().height();
    // The scroll area keeps the content at least this tall: wrapped text needs the height it takes at the
    // present width, not the larger one a label reports for its narrowest width.
    body_->setMinimumHeight(wraps ? wanted : content->totalMinimumSize().height());
    const int fitted = std::min(wanted, room.height());
    if (fitted > 0 && (minimumHeight() != fitted || maximumHeight() != fitted))
        setFixedHeight(fitted);
}
