#pragma once

#include "Records/LibraryRecords.h"

class LibraryBrowser;
class QAction;
class QMenu;
class QWidget;

// The context menu of an item, the same for a grid tile and a list row. Its entries depend only on the
// browser's filter: in the Trash "Put Back" and "Delete Immediately…", elsewhere "Open", "Rename…",
// "Move to…", "Replace Contents…", "Export…" and "Move to Trash". The menu belongs to `parent`.
namespace ItemActions {

QMenu* itemMenu(LibraryBrowser& browser, const VaultItem& item, QWidget* parent);

// Marks an entry that destroys or discards (drawn in red with a trash symbol); tests read the mark.
void markDestructive(QAction* action);
bool isDestructive(const QAction* action);

} // namespace ItemActions
