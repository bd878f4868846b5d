/*
 * Turns a row of the browser's current lists into the folder or item it holds, and answers context
 * menus and drops from that. The row's kind picks the menu builder, and a drop first asks for its
 * target folder before the ids are handed to the browser. Rows are checked against the current
 * lists first, so one that is out of range gives no menu and no target.
 */
#include "EntryActions.h"

#include "FileDrop.h"
#include "FolderActions.h"
#include "ItemActions.h"
#include "LibraryBrowser.h"
#include "ModalSession.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QMenu>

namespace EntryActions {

QMenu* menu(LibraryBrowser& browser, int row, QWidget* parent) {
    const VisibleLists& lists = browser.lists();
    if (row < 0 || row >= lists.size())
        return nullptr;
    switch (lists.kind(row)) {
    case VisibleLists::Kind::matchingFolder:
        return nullptr;
    case VisibleLists::Kind::folder:
        return FolderActions::folderMenu(browser, lists.folder(row), parent);
    case VisibleLists::Kind::item:
        return ItemActions::itemMenu(browser, lists.item(row), parent);
    }
    return nullptr;
}

void showMenu(LibraryBrowser& browser, QAbstractItemView& view, const QModelIndex& cursor,
              const QContextMenuEvent& request) {
    const bool fromKeyboard = request.reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = fromKeyboard ? cursor : view.indexAt(request.pos());
    if (!index.isValid())
        return;
    const QPoint at =
        fromKeyboard ? view.viewport()->mapToGlobal(view.visualRect(index).center()) : request.globalPos();
    if (QMenu* shown = menu(browser, index.row(), &view))
        ModalSession::popup(shown, at);
}

std::optional<QString> dropFolder(const LibraryBrowser& browser, const QModelIndex& index) {
    const VisibleLists& lists = browser.lists();
    const int row = index.isValid() ? index.row() : -1;
    // The range check comes first because kind() needs a row that exists; an invalid index has
    // become -1 and ends here.
    if (row < 0 || row >= lists.size() || lists.inTrash() || lists.kind(row) != VisibleLists::Kind::folder)
        return std::nullopt;
    return lists.folder(row).id;
}

bool dropIds(LibraryBrowser& browser, const QModelIndex& index, const QMimeData* data) {
    const std::optional<QString> folder = dropFolder(browser, index);
    // Stops without a folder: nullopt handed to moveDropped() would mean the top level, not a
    // refused drop.
    return folder && browser.moveDropped(FileDrop::libraryIds(data), folder);
}

} // namespace EntryActions
