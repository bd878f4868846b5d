/*
 * Builds the menu of an item and keeps the mark of destructive entries, which the folder menus use
 * too. The mark is a dynamic property on the action, so it can be read back without comparing
 * texts or icons. Menu entries hold a copy of the item and call the browser, which is the context
 * object of their connections as well.
 */
#include "ItemActions.h"

#include "LibraryBrowser.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QCoreApplication>
#include <QMenu>

namespace {

// One name for both the writer and the reader of the mark; the two must agree.
constexpr const char* destructiveProperty = "destructive";

} // namespace

void ItemActions::markDestructive(QAction* action) {
    action->setProperty(destructiveProperty, true);
    action->setIcon(SymbolIcons::icon(u"trash", Theme::systemColor(SystemColor::red)));
}

bool ItemActions::isDestructive(const QAction* action) {
    // An action that was never marked has no such property; the invalid value reads as false.
    return action->property(destructiveProperty).toBool();
}

QMenu* ItemActions::itemMenu(LibraryBrowser& browser, const VaultItem& item, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("item-menu"));
    LibraryBrowser* on = &browser;
    // Checked once, while the menu is built: a later filter change does not alter a menu already
    // open.
    if (browser.state().filter.isTrash()) {
        menu->addAction(QCoreApplication::translate("ItemActions", "Put Back"), on,
                        [on, item] { on->putBackItem(item); });
        menu->addSeparator();
        markDestructive(menu->addAction(QCoreApplication::translate("ItemActions", "Delete Immediately…"), on,
                                        [on, item] { on->requestDeleteImmediately(item); }));
        return menu;
    }
    menu->addAction(QCoreApplication::translate("ItemActions", "Open"), on,
                    [on, item] { on->openItem(item); });
    menu->addAction(QCoreApplication::translate("ItemActions", "Rename…"), on,
                    [on, item] { on->requestRenameItem(item); });
    menu->addAction(QCoreApplication::translate("ItemActions", "Move to…"), on,
                    [on, item] { on->requestMoveItem(item); });
    menu->addAction(QCoreApplication::translate("ItemActions", "Replace Contents…"), on,
                    [on, item] { on->replaceContents(item); });
    menu->addAction(QCoreApplication::translate("ItemActions", "Export…"), on,
                    [on, item] { on->exportItem(item); });
    menu->addSeparator();
    markDestructive(menu->addAction(QCoreApplication::translate("ItemActions", "Move to Trash"), on,
                                    [on, item] { on->trashItem(item); }));
    return menu;
}
