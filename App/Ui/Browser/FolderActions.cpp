/*
 * Builds menus whose entries call back into the browser with the folder they were made for. An
 * entry keeps its own copy of the folder, so it still works when the lists change while the menu
 * is open. The browser is also the context object of the connections, so an entry does nothing
 * once the browser is destroyed. Which entries a tile's menu gets is settled while it is built,
 * from the filter at that moment.
 */
#include "FolderActions.h"

#include "ItemActions.h"
#include "LibraryBrowser.h"

#include <QCoreApplication>
#include <QMenu>

namespace {

QMenu* makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("folder-menu"));
    return menu;
}

// "Export Folder…", a divider and "Move to Trash", with which every folder menu outside the Trash ends.
void addExportAndTrash(QMenu* menu, LibraryBrowser* on, const VaultFolder& folder) {
    menu->addAction(QCoreApplication::translate("FolderActions", "Export Folder…"), on,
                    [on, folder] { on->exportFolder(folder); });
    menu->addSeparator();
    // addAction() returns the new action, which takes the destructive mark here.
    ItemActions::markDestructive(
        menu->addAction(QCoreApplication::translate("FolderActions", "Move to Trash"), on,
                        [on, folder] { on->moveFolderToTrash(folder); }));
}

} // namespace

QMenu* FolderActions::folderMenu(LibraryBrowser& browser, const VaultFolder& folder, QWidget* parent) {
    QMenu* menu = makeMenu(parent);
    LibraryBrowser* on = &browser;
    if (browser.state().filter.isTrash()) {
        menu->addAction(QCoreApplication::translate("FolderActions", "Put Back"), on,
                        [on, folder] { on->putBackFolder(folder); });
        return menu;
    }
    menu->addAction(QCoreApplication::translate("FolderActions", "Open"), on,
                    [on, folder] { on->openFolder(folder); });
    menu->addAction(QCoreApplication::translate("FolderActions", "Rename…"), on,
                    [on, folder] { on->setRenamingFolder(folder); });
    menu->addAction(QCoreApplication::translate("FolderActions", "Move to…"), on,
                    [on, folder] { on->setMovingFolder(folder); });
    addExportAndTrash(menu, on, folder);
    return menu;
}

QMenu* FolderActions::sidebarFolderMenu(LibraryBrowser& browser, const VaultFolder& folder, QWidget* parent) {
    QMenu* menu = makeMenu(parent);
    LibraryBrowser* on = &browser;
    menu->addAction(QCoreApplication::translate("FolderActions", "New Folder Inside"), on, [on, folder] {
        NewFolderRequest request;
        // The new folder goes into the clicked folder, whatever the browser shows;
        // requestNewFolder() takes the filter's folder instead.
        request.parent = folder.id;
        on->setCreatingFolderIn(request);
    });
    menu->addAction(QCoreApplication::translate("FolderActions", "Rename…"), on,
                    [on, folder] { on->setRenamingFolder(folder); });
    addExportAndTrash(menu, on, folder);
    return menu;
}
