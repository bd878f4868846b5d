#include "FolderActions.h"

#include "ItemActions.h"
#include "LibraryBrowser.h"

#include <QMenu>

namespace {

QMenu* makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("folder-menu"));
    return menu;
}

// "Export Folder…", a divider and "Move to Trash", with which every folder menu outside the Trash ends.
void addExportAndTrash(QMenu* menu, LibraryBrowser* on, const VaultFolder& folder) {
    menu->addAction(QStringLiteral("Export Folder…"), on, [on, folder] { on->exportFolder(folder); });
    menu->addSeparator();
    ItemActions::markDestructive(menu->addAction(QStringLiteral("Move to Trash"), on,
                                                 [on, folder] { on->moveFolderToTrash(folder); }));
}

} // namespace

QMenu* FolderActions::folderMenu(LibraryBrowser& browser, const VaultFolder& folder, QWidget* parent) {
    QMenu* menu = makeMenu(parent);
    LibraryBrowser* on = &browser;
    if (browser.state().filter.isTrash()) {
        menu->addAction(QStringLiteral("Put Back"), on, [on, folder] { on->putBackFolder(folder); });
        return menu;
    }
    menu->addAction(QStringLiteral("Open"), on, [on, folder] { on->openFolder(folder); });
    menu->addAction(QStringLiteral("Rename…"), on, [on, folder] { on->setRenamingFolder(folder); });
    menu->addAction(QStringLiteral("Move to…"), on, [on, folder] { on->setMovingFolder(folder); });
    addExportAndTrash(menu, on, folder);
    return menu;
}

QMenu* FolderActions::sidebarFolderMenu(LibraryBrowser& browser, const VaultFolder& folder, QWidget* parent) {
    QMenu* menu = makeMenu(parent);
    LibraryBrowser* on = &browser;
    menu->addAction(QStringLiteral("New Folder Inside"), on, [on, folder] {
        NewFolderRequest request;
        request.parent = folder.id;
        on->setCreatingFolderIn(request);
    });
    menu->addAction(QStringLiteral("Rename…"), on, [on, folder] { on->setRenamingFolder(folder); });
    addExportAndTrash(menu, on, folder);
    return menu;
}
