#include "EntryActions.h"

#include "FolderActions.h"
#include "ItemActions.h"
#include "LibraryBrowser.h"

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

std::optional<QString> dropFolder(const LibraryBrowser& browser, int row) {
    const VisibleLists& lists = browser.lists();
    if (row < 0 || row >= lists.size() || lists.inTrash() || lists.kind(row) != VisibleLists::Kind::folder)
        return std::nullopt;
    return lists.folder(row).id;
}

} // namespace EntryActions
