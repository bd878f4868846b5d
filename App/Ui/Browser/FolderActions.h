#pragma once

#include "Records/LibraryRecords.h"

class LibraryBrowser;
class QMenu;
class QWidget;

// The context menus of a folder. The menus belong to `parent`.
namespace FolderActions {

// A folder tile of the grid or a folder row of the list: in the Trash only "Put Back"; elsewhere "Open",
// "Rename…", "Move to…", "Export Folder…" and "Move to Trash".
QMenu* folderMenu(LibraryBrowser& browser, const VaultFolder& folder, QWidget* parent);
// A folder row of the sidebar: "New Folder Inside", "Rename…", "Export Folder…" and "Move to Trash".
QMenu* sidebarFolderMenu(LibraryBrowser& browser, const VaultFolder& folder, QWidget* parent);

} // namespace FolderActions
