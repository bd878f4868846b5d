/*
 * Turns a passphrase into a number of filled fifths, a colour and a caption, and paints the bar
 * above the caption label. setPassphrase() is the one entry for new text: it stores the
 * passphrase, and the rest is computed from it on demand. Screen readers get the same caption and
 * fifths through an accessibility interface, which the first meter registers for the whole
 * process.
 */
#include "PassphraseStrengthMeter.h"

#include "PassphraseStrength.h"
#include "Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// Shared by the space the layout keeps free, the bar's rectangle and its corner radius, so that
// the bar cannot run into the caption.
constexpr int barHeight = 6;

class MeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MeterAccessible(PassphraseStrengthMeter* meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the value interface is the second base class, so its address differs
        // from that of the object, and a void pointer could not be adjusted afterwards.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        // Trimming turns the single space that stands for no rating into an empty value.
        if (kind == QAccessible::Value)
            return meter()->caption().trimmed();
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return meter()->filledFifths(); }
    // The value follows the passphrase, so assistive tools can read it but not set it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 5; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    PassphraseStrengthMeter* meter() const { return static_cast<PassphraseStrengthMeter*>(widget()); }
};

QAccessibleInterface* meterInterface(const QString& className, QObject* object) {
    if (className == QLatin1String(PassphraseStrengthMeter::staticMetaObject.className()))
        return new MeterAccessible(static_cast<PassphraseStrengthMeter*>(object));
    // Null tells Qt to go on to other factories for classes that are not ours.
    return nullptr;
}
} // namespace

PassphraseStrengthMeter::PassphraseStrengthMeter(QWidget* parent)
    : QWidget(parent), caption_(new QLabel(this)) {
    // A static local runs its initialiser once, so further meters do not install the factory
    // again.
    static const bool registered = [] {
        QAccessible::installFactory(meterInterface);
        return true;
    }();
    Q_UNUSED(registered);
    setAccessibleName(tr("Passphrase strength"));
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
    // Read before the passphrase is replaced, so that a change event goes out only when the number
    // of fifths moves, not at each keystroke.
    const int before = filledFifths();
    passphrase_ = passphrase;
    caption_->setText(caption());
    update();
    if (filledFifths() != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, filledFifths());
        QAccessible::updateAccessibility(&changed);
    }
}

int PassphraseStrengthMeter::filledFifths() const {
    // The added one sets the lowest score apart from an empty field. A score of 2 gives 3 fifths,
    // a fraction of 0.6, and 120 pixels of a bar 200 wide.
    return passphrase_.isEmpty() ? 0 : PassphraseStrength::score(passphrase_) + 1;
}

double PassphraseStrengthMeter::fillFraction() const {
    return filledFifths() / 5.0;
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
    // A space rather than an empty string, so that the label keeps its line.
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
    // With an empty passphrase only the track is drawn; fillColor() has no valid colour then.
    if (fraction > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()),
                            barHeight / 2.0, barHeight / 2.0);
        p.fillPath(fill, fillColor());
    }
}
