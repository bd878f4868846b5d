#pragma once

#include <QFrame>

class QVBoxLayout;

// The card the screens group their content in: padded on every edge, filled with "card", rounded, outlined
// with a 1-pixel "border" inside its edge and lifted by a faint shadow. Put the content into its layout,
// whose margins are the padding.
class CardFrame : public QFrame {
    Q_OBJECT
public:
    explicit CardFrame(int padding = 16, int radius = 14, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return content_; }
    int padding() const { return padding_; }
    int radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
    int padding_;
    int radius_;
};
