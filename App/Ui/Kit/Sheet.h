#pragma once

#include <QDialog>

class ActionButton;
class OperationProgressView;
class QBoxLayout;
class QScrollArea;

// A window-modal sheet. Its content goes into the layout of body(). It opens at the width it is made with
// (narrower only when the screen is) and can be made wider; its height follows the content (wrapped text
// included) as the content changes, up to the room on the screen, beyond which the content scrolls. Its
// background is the window colour "background".
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(int width, QWidget* parent);

    QWidget* body() const { return body_; }

protected:
    // The bottom row of a sheet: flexible space, "Cancel" (closes the sheet, also on Escape) and, when a
    // title is given, the prominent default button (Return), returned for the caller to connect.
    ActionButton* addButtonRow(QBoxLayout* stack, const QString& primaryTitle = {});
    // The row that shows the figures of the sheet's running work, with its own Cancel. While it shows,
    // that Cancel is the sheet's only one: the button row's is hidden, and Escape or closing the window
    // asks the work to stop rather than leaving it running behind a closed sheet.
    OperationProgressView* addProgressRow(QBoxLayout* stack);
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Hands the keyboard back to the window the sheet covered, as a window manager would.
    void done(int result) override;
    void reject() override;
    void setVisible(bool visible) override;

private:
    void scheduleFit();
    void fitToContent();
    bool working() const;
    void syncButtons();

    int preferredWidth_;
    QScrollArea* scroll_;
    QWidget* body_;
    ActionButton* cancel_ = nullptr;
    OperationProgressView* progress_ = nullptr;
    bool sized_ = false;
    bool fitPending_ = false;
};
