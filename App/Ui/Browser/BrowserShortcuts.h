#pragma once

#include <QKeySequence>
#include <QObject>

#include <functional>

class LibraryBrowser;
class QAction;
class QWidget;

// The browser's commands that have a key but no visible control: Ctrl+1 grid, Ctrl+2 list, Ctrl+F search,
// Ctrl+Up parent folder, Ctrl+Backspace the cursor's entry to the Trash, Ctrl+Shift+Backspace empty the
// Trash (only while it holds something), Ctrl+E export the cursor's entry; and the desktop's own keys beside
// them: Alt+Up parent folder, F2 rename the cursor's entry. They act while focus is anywhere in `host` (the
// library window), except that a focused text field (the search) keeps the keys that move its caret or
// delete its text: Ctrl+Up, Ctrl+E and both Backspaces.
class BrowserShortcuts : public QObject {
    Q_OBJECT
public:
    BrowserShortcuts(LibraryBrowser& browser, QWidget* host);

    QList<QAction*> actions() const { return actions_; }
    QAction* emptyTrash() const { return emptyTrash_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(const QKeySequence& key, const QString& name, std::function<void()> action);

    LibraryBrowser& browser_;
    QWidget* host_;
    QList<QAction*> actions_;
    QAction* emptyTrash_ = nullptr;
    // The keys a focused text field keeps.
    QList<QKeySequence> fieldKeys_;
};
