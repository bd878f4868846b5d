/*
 * Recognises the keys that ask for a context menu and turns them into an ordinary context menu
 * event, sent synchronously, so a widget needs just one menu handler for mouse and keyboard.
 */
#include "ContextMenuKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ContextMenuKeys {

bool isMenuKey(const QKeyEvent* event) {
    // Drops bits such as the keypad flag before comparing. The match is exact, so Ctrl+Shift+F10
    // does not count.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (event->key() == Qt::Key_Menu && held == Qt::NoModifier) ||
           (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
}

bool request(QWidget* target, QKeyEvent* event) {
    if (!isMenuKey(event))
        return false;
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(), target->mapToGlobal(QPoint()),
                                   event->modifiers());
    QCoreApplication::sendEvent(target, &fromKeyboard);
    event->accept();
    return true;
}

} // namespace ContextMenuKeys
