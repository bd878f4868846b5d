#pragma once

#include "Theme.h"

#include <QLabel>

// A label in one of the text styles and named colours, wrapping onto as many lines as it needs unless told
// otherwise. The accessible name is the visible text.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    TextLabel(const QString& text, TextStyle style, ThemeColor color, QWidget* parent = nullptr);

    TextLabel& weight(QFont::Weight weight);
    TextLabel& singleLine();
    TextLabel& centred();
    TextLabel& markdown();
    void setText(const QString& text);
};
