#pragma once

#include "OperationProgress.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QProgressBar;
class TextLabel;

// The figures of one running operation: its text ("Importing 12 of 240"), a determinate bar (by items where
// their total is known, else by bytes; busy while neither is) and a stop button, which asks the model to
// cancel. Hidden while no record is shown. The bar carries the text as its accessible description and
// value, so that a screen reader reads the figures as they change.
class OperationProgressView : public QWidget {
    Q_OBJECT
public:
    enum class Layout {
        compact, // the toolbar's: the text, a short bar and a stop symbol, on one line
        sheet,   // a sheet's: the text over a full-width bar, and a Cancel button
    };
    OperationProgressView(Layout layout, QWidget* parent = nullptr);

    void showRecord(const std::optional<OperationProgress>& record);
    const std::optional<OperationProgress>& record() const { return record_; }
    QProgressBar* bar() const { return bar_; }
    QAbstractButton* stopButton() const { return stop_; }
    // As the stop button does, while the shown work takes a cancel.
    void requestCancel();

    // "Importing 12 of 240", "Exporting backup — 45 %", or "Checking the vault…" while nothing is counted.
    static QString text(const OperationProgress& record);
    // What the bar shows, of 1000; none while nothing is counted.
    static std::optional<int> permille(const OperationProgress& record);

Q_SIGNALS:
    void cancelRequested();
    // After each showRecord(), the record shown or none.
    void recordChanged();

private:
    void showFigures(const OperationProgress& record);

    TextLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    std::optional<OperationProgress> record_;
};
