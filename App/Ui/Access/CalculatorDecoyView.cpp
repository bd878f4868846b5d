/*
 * Draws a working calculator and opens the unlock sheet when equals is pressed on the configured
 * code. One keypad table supplies the buttons, their ids and the lookup behind press(). Clicks and
 * typed keys are both turned into a key id and meet in press(), which drives the engine and then
 * copies its display text to the label. Backspace is the exception: it has no key on the pad and
 * goes straight to the engine.
 */
#include "CalculatorDecoyView.h"

#include "AccessModel.h"
#include "ModalSession.h"
#include "Theme.h"
#include "UnlockView.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

enum class KeyKind { digit, op, dot, equals, clear, negate, percent };

// One entry of the keypad table. The value is filled only for digits and operators; for the other
// kinds the kind alone fixes both id and label.
struct CalcKey {
    KeyKind kind;
    QString value;

    // Ids must be unique across the pad, since keyWithId() returns the first match, and must agree
    // with the strings keyIdFor() builds. A digit 7 gives "d7", and the divide key gives "op"
    // followed by its sign.
    QString id() const {
        switch (kind) {
        case KeyKind::digit:
            return u'd' + value;
        case KeyKind::op:
            return QStringLiteral("op") + value;
        case KeyKind::dot:
            return QStringLiteral("dot");
        case KeyKind::equals:
            return QStringLiteral("eq");
        case KeyKind::clear:
            return QStringLiteral("clr");
        case KeyKind::negate:
            return QStringLiteral("neg");
        case KeyKind::percent:
            return QStringLiteral("pct");
        }
        return {};
    }

    QString label() const {
        switch (kind) {
        case KeyKind::digit:
        case KeyKind::op:
            return value;
        case KeyKind::dot:
            return QStringLiteral(".");
        case KeyKind::equals:
            return QStringLiteral("=");
        case KeyKind::clear:
            return QStringLiteral("AC");
        case KeyKind::negate:
            return QStringLiteral("\u00B1");
        case KeyKind::percent:
            return QStringLiteral("%");
        }
        return {};
    }
};

// Built once on first use and never changed afterwards. Operators take their signs from
// CalculatorEngine, so the value shown on a key is the same one that press() hands to
// setOperator().
const QList<QList<CalcKey>>& keypad() {
    static const QList<QList<CalcKey>> rows = {
        {{KeyKind::clear, {}},
         {KeyKind::negate, {}},
         {KeyKind::percent, {}},
         {KeyKind::op, CalculatorEngine::divide.toString()}},
        {{KeyKind::digit, QStringLiteral("7")},
         {KeyKind::digit, QStringLiteral("8")},
         {KeyKind::digit, QStringLiteral("9")},
         {KeyKind::op, CalculatorEngine::times.toString()}},
        {{KeyKind::digit, QStringLiteral("4")},
         {KeyKind::digit, QStringLiteral("5")},
         {KeyKind::digit, QStringLiteral("6")},
         {KeyKind::op, CalculatorEngine::minus.toString()}},
        {{KeyKind::digit, QStringLiteral("1")},
         {KeyKind::digit, QStringLiteral("2")},
         {KeyKind::digit, QStringLiteral("3")},
         {KeyKind::op, CalculatorEngine::plus.toString()}},
        {{KeyKind::digit, QStringLiteral("0")}, {KeyKind::dot, {}}, {KeyKind::equals, {}}},
    };
    return rows;
}

// Searches the table row by row and returns a copy of the key, or nothing for an unknown or empty
// id.
std::optional<CalcKey> keyWithId(const QString& id) {
    for (const auto& row : keypad())
        for (const CalcKey& key : row)
            if (key.id() == id)
                return key;
    return std::nullopt;
}

// A focus ring in the desktop's focus colour, drawn only once the keyboard has moved the focus, as desktop
// styles do.
void paintFocusRing(QWidget* widget, QPainter& p, qreal radius) {
    if (!widget->hasFocus() || !widget->window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    p.setPen(QPen(widget->palette().color(QPalette::Highlight), 2.0));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 pixels wide and centred on its path, so an inset of 1 keeps the whole ring
    // inside the widget; without it the outer half would be clipped.
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), radius, radius);
}

// One key: a rounded tile in the key's colour, the label centred on it.
class CalcButton : public QPushButton {
public:
    CalcButton(const CalcKey& key, QWidget* parent) : QPushButton(key.label(), parent), key_(key) {
        // The object name carries the id, so a key can be found by name, for instance "calc-d7".
        setObjectName(QStringLiteral("calc-") + key.id());
        setAccessibleName(key.label());
        QFont f = Theme::font(TextStyle::body, QFont::Medium);
        f.setPixelSize(22);
        setFont(f);
        setMinimumHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFocusPolicy(Qt::StrongFocus);
        // An auto-default push button turns Return into its own click, while this calculator reads
        // Return as equals.
        setAutoDefault(false);
    }

protected:
    // Paints the whole key without calling the base class, so the style adds nothing: the pressed
    // look and the focus ring have to be drawn here too.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill;
        QColor ink = palette().color(QPalette::WindowText);
        switch (key_.kind) {
        case KeyKind::digit:
        case KeyKind::dot:
            fill = Theme::systemColor(SystemColor::control);
            break;
        case KeyKind::op:
        case KeyKind::equals:
            fill = Theme::systemColor(SystemColor::orange);
            ink = Qt::white;
            break;
        case KeyKind::clear:
        case KeyKind::negate:
        case KeyKind::percent:
            fill = Theme::systemColor(SystemColor::gray);
            break;
        }
        if (isDown())
            fill = fill.lighter(125);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(tile, fill);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
        paintFocusRing(this, p, 10);
    }

private:
    CalcKey key_;
};

// The display: one line that shrinks to 0.4 of its size before it is cut.
class CalcDisplay : public QLabel {
public:
    explicit CalcDisplay(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("calc-display"));
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setContentsMargins(12, 0, 12, 0);
        // The width hint is ignored so that a long number cannot widen the calculator; fit()
        // adapts the text to the width the layout gives.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // A screen reader reads the number from here, and typed keys pass through to the calculator.
        setFocusPolicy(Qt::StrongFocus);
        QFont f = font();
        f.setPixelSize(fullSize);
        f.setWeight(QFont::Light);
        setFont(f);
        // Height is reserved for the full-size font, so the keys below do not move when fit()
        // picks a smaller one.
        setMinimumHeight(QFontMetrics(f).height() + 8);
    }

    // Keeps the complete number apart from the label's text, which may be cut. The accessible name
    // gets the complete one, so a screen reader is not given the shortened form.
    void setNumber(const QString& text) {
        number_ = text;
        setAccessibleName(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(this, p, 8);
    }

private:
    static constexpr int fullSize = 48;

    // Starts again from the full size on each call, so the text grows back when the number gets
    // shorter or the label wider. The loop goes on while the size is above 19.2, which makes 19
    // pixels the smallest size; what is still too wide then ends in an ellipsis. The width is held
    // to at least 1 for a label that has no room yet.
    void fit() {
        const int available = qMax(1, contentsRect().width());
        QFont f = font();
        int size = fullSize;
        f.setPixelSize(size);
        while (size > fullSize * 0.4 && QFontMetrics(f).horizontalAdvance(number_) > available) {
            --size;
            f.setPixelSize(size);
        }
        setFont(f);
        // Calls the base setText() with the cut text only; number_ stays whole for the next fit.
        QLabel::setText(QFontMetrics(f).elidedText(number_, Qt::ElideRight, available));
    }

    QString number_;
};

} // namespace

CalculatorDecoyView::CalculatorDecoyView(AccessModel& model, QWidget* parent)
    : QWidget(parent), model_(model), display_(new CalcDisplay(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(display_);
    auto* keys = new QVBoxLayout;
    keys->setSpacing(8);
    for (const auto& row : keypad()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        for (const CalcKey& key : row) {
            auto* button = new CalcButton(key, this);
            const QString id = key.id();
            // The id is captured by value because the loop variable is gone by the time the key is
            // clicked.
            connect(button, &QPushButton::clicked, this, [this, id] { press(id); });
            // The zero key takes the room of two, as on a desk calculator.
            line->addWidget(button, key.kind == KeyKind::digit && key.value == u"0" ? 2 : 1);
        }
        keys->addLayout(line);
    }
    column->addLayout(keys, 1);

    auto* holder = new QWidget(this);
    // Setting the layout makes the display and the keys children of the holder. Key events they
    // don't use still climb through it to this view's keyPressEvent().
    holder->setLayout(column);
    holder->setMinimumSize(300, 420);
    holder->setMaximumWidth(420);
    outer->addWidget(holder, 1, Qt::AlignHCenter);
    refreshDisplay();
}

void CalculatorDecoyView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done at each show, so that digits can be typed at once without a click first.
    display_->setFocus(Qt::OtherFocusReason);
}

// Looks at the key code first, because Return, Escape and Delete have no printable text, and then
// at the typed character, which follows the keyboard layout. Typing "*" gives the id of the times
// key, just as its own sign does. The negate key has no typed counterpart.
QString CalculatorDecoyView::keyIdFor(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("eq");
    case Qt::Key_Escape:
    case Qt::Key_Delete:
    case Qt::Key_Clear:
        return QStringLiteral("clr");
    default:
        break;
    }
    const QString text = event->text();
    // Dead keys and modifiers yield no text, and an input of several characters stands for no
    // single key.
    if (text.size() != 1)
        return {};
    const QChar c = text.at(0);
    if (c >= u'0' && c <= u'9')
        return u'd' + text;
    if (c == u'.' || c == u',')
        return QStringLiteral("dot");
    if (c == u'=')
        return QStringLiteral("eq");
    if (c == u'%')
        return QStringLiteral("pct");
    if (c == u'+')
        return QStringLiteral("op") + CalculatorEngine::plus.toString();
    if (c == u'-' || c == CalculatorEngine::minus.at(0))
        return QStringLiteral("op") + CalculatorEngine::minus.toString();
    if (c == u'*' || c == CalculatorEngine::times.at(0))
        return QStringLiteral("op") + CalculatorEngine::times.toString();
    if (c == u'/' || c == CalculatorEngine::divide.at(0))
        return QStringLiteral("op") + CalculatorEngine::divide.toString();
    return {};
}

void CalculatorDecoyView::keyPressEvent(QKeyEvent* event) {
    // Shortcuts are left to the base class so that they can travel on to the parent. Shift and the
    // numeric pad's modifier are not in the mask, since "+" or a pad digit may arrive with them.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        engine_.backspace();
        refreshDisplay();
        return;
    }
    const QString id = keyIdFor(event);
    if (id.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    press(id);
}

void CalculatorDecoyView::paintEvent(QPaintEvent*) {
    // The desktop's own window colour, not the application's: the disguise must look like any calculator.
    QPainter p(this);
    p.fillRect(rect(), QGuiApplication::palette().color(QPalette::Window));
}

QList<QStringList> CalculatorDecoyView::keyRows() {
    QList<QStringList> rows;
    for (const auto& row : keypad()) {
        QStringList ids;
        for (const CalcKey& key : row)
            ids.append(key.id());
        rows.append(ids);
    }
    return rows;
}

void CalculatorDecoyView::press(const QString& keyId) {
    const auto key = keyWithId(keyId);
    // An id that is not on the pad changes nothing, not even the display.
    if (!key)
        return;
    switch (key->kind) {
    case KeyKind::digit:
        engine_.inputDigit(key->value);
        break;
    case KeyKind::op:
        engine_.setOperator(key->value);
        break;
    case KeyKind::dot:
        engine_.inputDecimalPoint();
        break;
    case KeyKind::clear:
        engine_.clear();
        break;
    case KeyKind::negate:
        engine_.negate();
        break;
    case KeyKind::percent:
        engine_.percent();
        break;
    case KeyKind::equals:
        // The code is read from the model at each equals, so a changed code counts from the next
        // press. On a match the display is brought up to date before the sheet opens over it;
        // otherwise the key ends like any other.
        if (engine_.equals(model_.decoyUnlockCode())) {
            refreshDisplay();
            showUnlock();
            return;
        }
        break;
    }
    refreshDisplay();
}

void CalculatorDecoyView::refreshDisplay() {
    // The cast holds because the constructor always creates a CalcDisplay; the header knows it
    // only as a QLabel, the class being local to this file.
    static_cast<CalcDisplay*>(display_)->setNumber(engine_.display);
}

void CalculatorDecoyView::showUnlock() {
    // The pointer clears itself when the dialog is destroyed. Until then, entering the code again
    // opens no second sheet.
    if (unlockSheet_)
        return;
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(380, 360);
    Theme::setBackgroundColor(sheet, ThemeColor::background);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UnlockView(model_, sheet));
    unlockSheet_ = sheet;
    ModalSession::open(sheet);
}
