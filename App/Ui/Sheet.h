#pragma once

#include <QDialog>

// A window-modal sheet of a fixed width whose height follows its content (wrapped text included) as the
// content changes. Its background is the window colour "background".
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(int width, QWidget* parent);

protected:
    bool event(QEvent* event) override;

private:
    void fitHeight();
};
