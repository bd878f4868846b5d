#include "PassphraseField.h"

#include "ReturnKey.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

PassphraseField::PassphraseField(const QString& title, const QString& identifier,
                                 std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), entry_(new QLineEdit(this)), reveal_(new QToolButton(this)),
      onSubmit_(std::move(onSubmit)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 13, 14, 13);
    row->setSpacing(8);

    entry_->setObjectName(identifier);
    entry_->setPlaceholderText(title);
    entry_->setAccessibleName(title);
    entry_->setFont(Theme::font(TextStyle::subheadline));
    entry_->setFrame(false);
    entry_->setEchoMode(QLineEdit::Password);
    // The field is drawn on our card, so the entry itself stays transparent.
    QPalette palette = entry_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    entry_->setPalette(palette);
    entry_->installEventFilter(this);
    connect(entry_, &QLineEdit::textChanged, this, &PassphraseField::textChanged);
    row->addWidget(entry_, 1);

    reveal_->setAutoRaise(true);
    reveal_->setFocusPolicy(Qt::TabFocus);
    reveal_->installEventFilter(this);
    reveal_->setCursor(Qt::PointingHandCursor);
    reveal_->setIconSize(QSize(14, 14));
    reveal_->setAccessibleName(tr("Show passphrase"));
    SymbolIcons::setSymbol(reveal_, u"eye", ThemeColor::mutedForeground);
    connect(reveal_, &QToolButton::clicked, this, &PassphraseField::toggleRevealed);
    row->addWidget(reveal_);

    setFocusProxy(entry_);
    setAttribute(Qt::WA_StyledBackground, false);
}

QString PassphraseField::text() const {
    return entry_->text();
}

void PassphraseField::setText(const QString& text) {
    if (entry_->text() != text)
        entry_->setText(text);
}

void PassphraseField::toggleRevealed() {
    revealed_ = !revealed_;
    entry_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    SymbolIcons::setSymbol(reveal_, revealed_ ? u"eye.slash" : u"eye", ThemeColor::mutedForeground);
    reveal_->setAccessibleName(revealed_ ? tr("Hide passphrase") : tr("Show passphrase"));
}

bool PassphraseField::eventFilter(QObject* watched, QEvent* event) {
    // The card's outline shows where the keyboard is.
    if ((watched == entry_ || watched == reveal_) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // Return on the focused eye button presses it, as Space does.
    if (watched == reveal_ && event->type() == QEvent::KeyPress &&
        isPlainReturnKey(static_cast<QKeyEvent*>(event))) {
        toggleRevealed();
        return true;
    }
    if (watched == entry_ && event->type() == QEvent::KeyPress && onSubmit_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isReturnKey(key)) {
            // Handled here, so that the same Return does not also reach a default button.
            onSubmit_();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PassphraseField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Fields are shown in the order of their form, and each asks on the next turn of the event loop: the
    // first to ask takes the keyboard, the others find it taken.
    QTimer::singleShot(0, entry_, [entry = entry_] {
        const QWidget* current = entry->window()->focusWidget();
        const auto* typing = qobject_cast<const QLineEdit*>(current);
        if (typing && typing != entry && typing->isVisible() && !typing->isReadOnly())
            return;
        entry->setFocus(Qt::OtherFocusReason);
    });
}

void PassphraseField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, Theme::color(ThemeColor::card));
    p.setPen(QPen(Theme::color(entry_->hasFocus() ? ThemeColor::primary : ThemeColor::inputBorder), 1.0));
    p.drawPath(shape);
    if (reveal_->hasFocus()) {
        p.setPen(QPen(Theme::color(ThemeColor::primary), 1.5));
        p.drawRoundedRect(QRectF(reveal_->geometry()).adjusted(-1.5, -1.5, 1.5, 1.5), 5, 5);
    }
}
