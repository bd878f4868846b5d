#pragma once

#include <QKeyEvent>

// Return on the main keyboard and Enter on the keypad both submit.
inline bool isReturnKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}
