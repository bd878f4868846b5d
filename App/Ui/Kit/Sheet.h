#pragma once

#include <QDialog>

class ActionButton;
class QBoxLayout;

// A window-modal sheet of a fixed width whose height follows its content (wrapped text included) as the
// content changes. Its background is the window colour "background".
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(int width, QWidget* parent);

protected:
    // The bottom row of a sheet: flexible space, "Cancel" (closes the sheet, also on Escape) and, when a
    // title is given, the prominent default button (Return), returned for the caller to connect.
    ActionButton* addButtonRow(QBoxLayout* stack, const QString& primaryTitle = {});
    bool event(QEvent* event) override;

public:
    // Hands the keyboard back to the window the sheet covered, as a window manager would.
    void done(int result) override;

private:
    void fitHeight();
};
