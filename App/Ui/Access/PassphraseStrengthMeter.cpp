#include "PassphraseStrengthMeter.h"

#include "PassphraseStrength.h"
#include "Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int barHeight = 6;
}

PassphraseStrengthMeter::PassphraseStrengthMeter(QWidget* parent)
    : QWidget(parent), caption_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addSpacing(barHeight);
    caption_->setFont(Theme::font(TextStyle::caption));
    Theme::setTextColor(caption_, ThemeColor::mutedForeground);
    column->addWidget(caption_, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPassphrase({});
}

void PassphraseStrengthMeter::setPassphrase(const QString& passphrase) {
    passphrase_ = passphrase;
    caption_->setText(caption());
    update();
}

double PassphraseStrengthMeter::fillFraction() const {
    if (passphrase_.isEmpty())
        return 0.0;
    return (PassphraseStrength::score(passphrase_) + 1) / 5.0;
}

QColor PassphraseStrengthMeter::fillColor() const {
    if (passphrase_.isEmpty())
        return {};
    switch (PassphraseStrength::score(passphrase_)) {
    case PassphraseStrength::Level::veryWeak:
        return Theme::systemColor(SystemColor::red);
    case PassphraseStrength::Level::weak:
        return Theme::systemColor(SystemColor::orange);
    case PassphraseStrength::Level::fair:
        return Theme::systemColor(SystemColor::yellow);
    default:
        return Theme::systemColor(SystemColor::green);
    }
}

QString PassphraseStrengthMeter::caption() const {
    if (passphrase_.isEmpty())
        return QStringLiteral(" ");
    const auto level = PassphraseStrength::Level::fromRawValue(PassphraseStrength::score(passphrase_));
    return level ? level->title() : QStringLiteral(" ");
}

QRect PassphraseStrengthMeter::barRect() const {
    return {0, 0, width(), barHeight};
}

void PassphraseStrengthMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    QPainterPath track;
    track.addRoundedRect(bar, barHeight / 2.0, barHeight / 2.0);
    p.fillPath(track, Theme::quaternaryFill());
    const double fraction = fillFraction();
    if (fraction > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()),
                            barHeight / 2.0, barHeight / 2.0);
        p.fillPath(fill, fillColor());
    }
}
