#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <type_traits>

class QDialog;
class QDrag;
class QMenu;
class QPoint;
class QWidget;

// The one way the screens show anything modal: questions and panels the caller waits for (run), sheets that
// report back later (open), context menus (popup) and drags of tiles (drag). A lock can arrive inside any of
// them and removes the screen that showed them, so screens leave only through retire(): everything shown is
// hidden at once and none of it reports back, every waiting run returns empty-handed, nothing new is shown
// meanwhile, and the screen and what it showed are deleted only once every waiting run and drag has
// returned, so that no code of theirs is left on the stack. Main thread only.
namespace ModalSession {

// Shows `dialog` (made on the heap; its parent places it) window-modally and waits until it closes. The
// session owns it from here on and deletes it before returning. `read` takes what the caller needs from the
// dialog and its result code; it runs only when the user closed the dialog, not when a lock ended it or the
// dialog was refused because a screen is being retired.
template <class Dialog, class Read>
auto run(Dialog* dialog, Read read) -> std::optional<std::invoke_result_t<Read, Dialog&, int>>;

// Shows a sheet window-modally and returns at once; the sheet deletes itself when it closes. While a screen
// is being retired it is not shown, and goes.
void open(QDialog* sheet);
// Pops a menu up at a global position; it deletes itself when it closes.
void popup(QMenu* menu, const QPoint& at);
// Runs a drag until it ends (a lock cancels it) and answers what the drop did.
Qt::DropAction drag(QDrag* drag, Qt::DropActions actions);

// Removes `screen`: hides it and every dialog and menu on screen but those in `keep`, ends every waiting run
// and drag, and deletes the screen and the hidden dialogs once every run and drag has returned.
void retire(QWidget* screen, const QList<QWidget*>& keep);
// A retired screen still exists: nothing new is shown until it is gone.
bool retiring();

// Tells when a dialog runs in another process (the desktop's file dialog): the focus moving there is not
// the user leaving the application.
class Notifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void outOfProcessDialog(bool open);
};
Notifier& notifier();

namespace detail {
// Runs the dialog's loop; the result code, or nothing when a lock ended it or it was refused.
std::optional<int> wait(QDialog* dialog);
void discard(QDialog* dialog);
} // namespace detail

template <class Dialog, class Read>
auto run(Dialog* dialog, Read read) -> std::optional<std::invoke_result_t<Read, Dialog&, int>> {
    const QPointer<Dialog> held(dialog);
    const std::optional<int> result = detail::wait(dialog);
    std::optional<std::invoke_result_t<Read, Dialog&, int>> value;
    if (result && held)
        value = read(*held, *result);
    detail::discard(held.data());
    return value;
}

} // namespace ModalSession
