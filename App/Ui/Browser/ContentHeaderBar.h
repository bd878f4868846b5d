#pragma once

#include <QWidget>

class QHBoxLayout;

// A strip across the top of the content area (the breadcrumbs, the Trash header): a row padded 20 left and
// right and 8 above and below, over a one-pixel rule in the "border" colour along its bottom edge.
class ContentHeaderBar : public QWidget {
    Q_OBJECT
public:
    explicit ContentHeaderBar(int spacing, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};
