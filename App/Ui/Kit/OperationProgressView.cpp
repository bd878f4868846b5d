/*
 * Turns an optional progress record into a label, a bar and a stop button. showRecord() stores the
 * record, shows or hides the widget, lets showFigures() fill the parts from text() and permille(),
 * then emits recordChanged(). Clicks on the stop button and outside callers meet in
 * requestCancel(), which checks the stored record and emits a signal; ending the work is left to
 * whoever listens.
 */
#include "OperationProgressView.h"

#include "ActionButton.h"
#include "SymbolIcons.h"
#include "TextLabel.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QLocale>
#include <QProgressBar>

#include <QToolButton>
#include <algorithm>

OperationProgressView::OperationProgressView(Layout layout, QWidget* parent) : QWidget(parent) {
    label_ = new TextLabel(QString(), layout == Layout::compact ? TextStyle::footnote : TextStyle::callout,
                           ThemeColor::mutedForeground, this);
    label_->setObjectName(QStringLiteral("operation-text"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("operation-bar"));
    bar_->setTextVisible(false);
    bar_->setRange(0, 1000);
    if (layout == Layout::compact) {
        bar_->setFixedSize(120, 6);
        auto* stop = new QToolButton(this);
        SymbolIcons::setSymbol(stop, u"xmark", ThemeColor::mutedForeground);
        stop->setToolTip(tr("Stop"));
        stop->setAutoRaise(true);
        stop_ = stop;
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(8);
        row->addWidget(label_);
        row->addWidget(bar_);
        row->addWidget(stop_);
    } else {
        bar_->setFixedHeight(6);
        label_->singleLine();
        stop_ = new ActionButton(tr("Cancel"), ActionButton::Look::bordered, this);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        stack->addWidget(label_);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(bar_, 1);
        row->addWidget(stop_);
        stack->addLayout(row);
    }
    stop_->setObjectName(QStringLiteral("operation-stop"));
    connect(stop_, &QAbstractButton::clicked, this, &OperationProgressView::requestCancel);
    // Hidden explicitly, so that showing the parent does not bring up an empty view before the
    // first record.
    hide();
}

QString OperationProgressView::text(const OperationProgress& record) {
    const QLocale locale;
    if (record.total > 0)
        //: %1 names the work ("Importing"), %2 of %3 the items done of the total
        return tr("%1 %2 of %3")
            .arg(record.title, locale.toString(record.done), locale.toString(record.total));
    // Item totals were handled above, so this figure comes from bytes. The division drops the
    // fraction: 459 thousandths read as 45 %.
    if (const std::optional<int> shown = permille(record))
        return tr("%1 \u2014 %2 %").arg(record.title).arg(*shown / 10);
    return record.title + QStringLiteral("\u2026");
}

std::optional<int> OperationProgressView::permille(const OperationProgress& record) {
    const auto of = [](qint64 done, qint64 total) {
        // Multiplying first keeps the fraction that integer division would lose: 12 of 240 gives
        // 12000 / 240 = 50. The total must be above zero, which both callers check, and a count
        // beyond its total stays at 1000.
        return static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000));
    };
    if (record.total > 0)
        return of(record.done, record.total);
    if (record.bytesTotal > 0)
        return of(record.bytesDone, record.bytesTotal);
    return std::nullopt;
}

void OperationProgressView::requestCancel() {
    if (record_ && record_->cancellable)
        Q_EMIT cancelRequested();
}

void OperationProgressView::showRecord(const std::optional<OperationProgress>& record) {
    // Stored before the signal goes out, because Sheet reads record() in its handler to decide
    // whether its own Cancel button shows.
    record_ = record;
    setVisible(record.has_value());
    if (record)
        showFigures(*record);
    Q_EMIT recordChanged();
}

void OperationProgressView::showFigures(const OperationProgress& record) {
    const QString shown = text(record);
    label_->setText(shown);
    const std::optional<int> value = permille(record);
    if (value) {
        // A busy spell leaves the range at 0 to 0, so it is set again before the value.
        bar_->setRange(0, 1000);
        bar_->setValue(*value);
    } else {
        bar_->setRange(0, 0); // busy
    }
    bar_->setAccessibleName(record.title);
    bar_->setAccessibleDescription(shown);
    stop_->setEnabled(record.cancellable);
    // The toolbar's symbol shows no word, and is named by what it stops; the sheet's button by its word.
    if (stop_->text().isEmpty())
        stop_->setAccessibleName(tr("Stop %1").arg(record.title));
    if (QAccessible::isActive()) {
        // While the bar is busy there is no value, and 0 is reported.
        QAccessibleValueChangeEvent changed(bar_, value.value_or(0));
        QAccessible::updateAccessibility(&changed);
    }
}
