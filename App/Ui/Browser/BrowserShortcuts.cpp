#include "BrowserShortcuts.h"

#include "LibraryBrowser.h"
#include "VaultViewModel.h"

#include <QAction>
#include <QWidget>

BrowserShortcuts::BrowserShortcuts(LibraryBrowser& browser, QWidget* host)
    : QObject(host), browser_(browser), host_(host) {
    VaultViewModel& model = browser_.model();
    // The layout keys work also while the toolbar's picker is hidden (an empty library).
    add(QKeySequence(Qt::CTRL | Qt::Key_1), QStringLiteral("shortcut-grid"),
        [&model] { model.setLayout(BrowseLayout::grid); });
    add(QKeySequence(Qt::CTRL | Qt::Key_2), QStringLiteral("shortcut-list"),
        [&model] { model.setLayout(BrowseLayout::list); });
    add(QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("shortcut-search"),
        [this] { browser_.focusSearch(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Up), QStringLiteral("shortcut-parent-folder"),
        [this] { browser_.openParentFolder(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Up), QStringLiteral("shortcut-parent-folder-desktop"),
        [this] { browser_.openParentFolder(); });
    add(QKeySequence(Qt::Key_F2), QStringLiteral("shortcut-rename"), [this] { browser_.renameCursorTarget(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Backspace), QStringLiteral("shortcut-trash"),
        [this] { browser_.deleteCursorTarget(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("shortcut-export"),
        [this] { browser_.exportCursorTarget(); });
    emptyTrash_ = add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace),
                      QStringLiteral("shortcut-empty-trash"), [this] { browser_.requestEmptyTrash(); });
    const auto syncEmptyTrash = [this] { emptyTrash_->setEnabled(!browser_.trashIsEmpty()); };
    connect(&model, &VaultViewModel::libraryChanged, this, syncEmptyTrash);
    syncEmptyTrash();
}

QAction* BrowserShortcuts::add(const QKeySequence& key, const QString& name, std::function<void()> action) {
    auto* command = new QAction(this);
    command->setObjectName(name);
    command->setShortcut(key);
    command->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(command, &QAction::triggered, this, [action = std::move(action)] { action(); });
    host_->addAction(command);
    actions_.append(command);
    return command;
}
