#pragma once

#include <QString>

#include <optional>

class LibraryBrowser;
class QAbstractItemView;
class QContextMenuEvent;
class QMimeData;
class QModelIndex;
class QMenu;
class QWidget;

// What the grid and the list do alike with an entry of the browser's lists, by its position.
namespace EntryActions {

// The entry's menu: the folder menu or the item menu; none for a folder a search found.
QMenu* menu(LibraryBrowser& browser, int row, QWidget* parent);
// Shows the menu a context-menu request on `view` asks for: from the mouse the menu of the entry under the
// pointer; from the keyboard (the Menu key, Shift+F10) the menu of the cursor's entry, `cursor`, at its
// tile or row, wherever the pointer is.
void showMenu(LibraryBrowser& browser, QAbstractItemView& view, const QModelIndex& cursor,
              const QContextMenuEvent& request);
// The folder a drop of ids on the entry at `index` files them into: a folder's, outside the Trash and not a
// search result.
std::optional<QString> dropFolder(const LibraryBrowser& browser, const QModelIndex& index);
// Files the ids that `data` carries into the entry's folder; true when the drop is taken.
bool dropIds(LibraryBrowser& browser, const QModelIndex& index, const QMimeData* data);

} // namespace EntryActions
