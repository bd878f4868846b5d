#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A thin bar that fills in five steps and changes colour as the passphrase gets stronger, with a one-word
// caption below. It only shows the rating; which levels a screen accepts is the screen's rule. Assistive
// technologies find it as a progress bar named "Passphrase strength" whose value is the number of fifths
// filled and whose value text is the caption.
class PassphraseStrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit PassphraseStrengthMeter(QWidget* parent = nullptr);

    void setPassphrase(const QString& passphrase);

    // 0 for an empty passphrase, else (level + 1) / 5.
    double fillFraction() const;
    // The same in fifths: 0 to 5.
    int filledFifths() const;
    // Invalid for an empty passphrase.
    QColor fillColor() const;
    // A single space for an empty passphrase, so the caption row keeps its height.
    QString caption() const;
    QLabel* captionLabel() const { return caption_; }
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString passphrase_;
    QLabel* caption_;
};
