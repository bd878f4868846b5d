/*
 * Sets up a wrapping, plain-text label in a theme font and colour; the setters return the label
 * itself so that calls can be chained after construction.
 */
#include "TextLabel.h"

TextLabel::TextLabel(const QString& text, TextStyle style, ThemeColor color, QWidget* parent)
    : QLabel(parent) {
    setFont(Theme::font(style));
    Theme::setTextColor(this, color);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setText(text);
}

TextLabel& TextLabel::weight(QFont::Weight weight) {
    QFont f = font();
    f.setWeight(weight);
    setFont(f);
    return *this;
}

TextLabel& TextLabel::singleLine() {
    setWordWrap(false);
    return *this;
}

TextLabel& TextLabel::centred() {
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return *this;
}

TextLabel& TextLabel::markdown() {
    setTextFormat(Qt::MarkdownText);
    return *this;
}

void TextLabel::setText(const QString& text) {
    QLabel::setText(text);
    // Follows the text format in force at this call: under Markdown "**Save** now" is announced as
    // "Save now", with other marks left in.
    setAccessibleName(textFormat() == Qt::MarkdownText ? QString(text).remove(QStringLiteral("**")) : text);
}
