#pragma once

class QKeyEvent;
class QWidget;

// The keyboard's way to a context menu: the Menu key, and Shift+F10 where a keyboard has none. Desktops send
// a request "from the keyboard" for the Menu key where the mouse pointer is; a view shows the menu of its
// keyboard cursor for such a request, wherever the pointer is.
namespace ContextMenuKeys {

bool isMenuKey(const QKeyEvent* event);
// For the Menu key or Shift+F10: asks `target` for its context menu as from the keyboard and takes the key.
// False for any other key.
bool request(QWidget* target, QKeyEvent* event);

} // namespace ContextMenuKeys
