/*
 * Turns keys into calls on the browser and its model through actions added to the host widget. The
 * constructor builds them all with add(), notes which keys a text field should keep, and then
 * filters the host's events. Before a shortcut fires, Qt offers the key to the focused widget as a
 * ShortcutOverride event; eventFilter() accepts it on the field's behalf, and the action stays
 * quiet.
 */
#include "BrowserShortcuts.h"

#include "LibraryBrowser.h"
#include "VaultViewModel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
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
    QAction* parentFolder = add(QKeySequence(Qt::CTRL | Qt::Key_Up), QStringLiteral("shortcut-parent-folder"),
                                [this] { browser_.openParentFolder(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Up), QStringLiteral("shortcut-parent-folder-desktop"),
        [this] { browser_.openParentFolder(); });
    add(QKeySequence(Qt::Key_F2), QStringLiteral("shortcut-rename"),
        [this] { browser_.renameCursorTarget(); });
    QAction* trash = add(QKeySequence(Qt::CTRL | Qt::Key_Backspace), QStringLiteral("shortcut-trash"),
                         [this] { browser_.deleteCursorTarget(); });
    QAction* exporting = add(QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("shortcut-export"),
                             [this] { browser_.exportCursorTarget(); });
    emptyTrash_ = add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace),
                      QStringLiteral("shortcut-empty-trash"), [this] { browser_.requestEmptyTrash(); });
    // These move the caret or delete text in a text field, which keeps them while it has the focus.
    for (const QAction* key : {parentFolder, trash, exporting, emptyTrash_})
        fieldKeys_.append(key->shortcut());
    // A disabled action ignores its key; the state is read once at the end of the setup and again
    // whenever the library changes.
    const auto syncEmptyTrash = [this] { emptyTrash_->setEnabled(!browser_.trashIsEmpty()); };
    connect(&model, &VaultViewModel::libraryChanged, this, syncEmptyTrash);
    syncEmptyTrash();
    // The focused widget is asked first whether it wants a key; its answer travels up to the host.
    host_->installEventFilter(this);
}

// With the caret in the search field, Ctrl+E is in fieldKeys_, so accepting it sends the key to
// the field as an ordinary press. Ctrl+F is not, so it still reaches its action. A read-only field
// keeps none of them.
bool BrowserShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::ShortcutOverride) {
        const auto* field = qobject_cast<const QLineEdit*>(QApplication::focusWidget());
        const auto* key = static_cast<QKeyEvent*>(event);
        if (field && !field->isReadOnly() && fieldKeys_.contains(QKeySequence(key->keyCombination()))) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QAction* BrowserShortcuts::add(const QKeySequence& key, const QString& name, std::function<void()> action) {
    auto* command = new QAction(this);
    command->setObjectName(name);
    command->setShortcut(key);
    // This context needs the action to be added to the host below: the key then works while the
    // host or a child of it has the focus.
    command->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(command, &QAction::triggered, this, [action = std::move(action)] { action(); });
    host_->addAction(command);
    actions_.append(command);
    return command;
}
