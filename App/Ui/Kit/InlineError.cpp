#include "InlineError.h"

#include "SymbolIcons.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>

InlineError::InlineError(QWidget* parent) : QWidget(parent), text_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* icon = new QLabel(this);
    const QFont caption = Theme::font(TextStyle::caption);
    const int size = QFontMetrics(caption).height();
    auto paintIcon = [icon, size] {
        icon->setPixmap(SymbolIcons::pixmap(u"exclamationmark.triangle", size,
                                            Theme::systemColor(SystemColor::red), icon->devicePixelRatioF()));
    };
    paintIcon();
    icon->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
    row->addWidget(icon, 0, Qt::AlignTop);
    text_->setFont(caption);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, Theme::systemColor(SystemColor::red));
    text_->setPalette(palette);
    hide();
}

void InlineError::setMessage(const QString& message) {
    text_->setText(message);
    text_->setAccessibleName(message);
    setVisible(true);
}

void InlineError::clear() {
    text_->clear();
    hide();
}

QString InlineError::message() const {
    return isHidden() ? QString() : text_->text();
}
