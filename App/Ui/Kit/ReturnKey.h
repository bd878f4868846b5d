#pragma once

#include <QKeyEvent>

// Return on the main keyboard and Enter on the keypad both submit.
inline bool isReturnKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Return or Enter on its own, as presses a focused button.
inline bool isPlainReturnKey(const QKeyEvent* event) {
    return isReturnKey(event) &&
           !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}
