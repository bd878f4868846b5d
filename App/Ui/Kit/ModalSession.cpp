#include "ModalSession.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QEventLoop>
#include <QMenu>

#include <vector>

namespace ModalSession {

namespace {

// A run waiting for its dialog to close.
struct Waiting {
    QPointer<QDialog> dialog;
    QEventLoop* loop = nullptr;
    bool ended = false;
};

struct Session {
    std::vector<Waiting*> waiting;
    int drags = 0;
    QList<QPointer<QWidget>> retired;
    std::vector<std::function<void()>> whenUnwound;
};

Session& session() {
    static Session instance;
    return instance;
}

bool unwound() {
    return session().waiting.empty() && session().drags == 0;
}

void runIfUnwound() {
    if (!unwound())
        return;
    // Called where the last loop returned, at the level of the code that started it: what these delete
    // later goes once that code has returned too.
    for (const auto& done : std::exchange(session().whenUnwound, {}))
        done();
}

void endWaiting() {
    for (Waiting* waiting : session().waiting) {
        waiting->ended = true;
        if (waiting->dialog)
            waiting->dialog->done(QDialog::Rejected);
        waiting->loop->quit();
    }
    if (session().drags > 0)
        QDrag::cancel();
}

} // namespace

bool retiring() {
    for (const QPointer<QWidget>& screen : session().retired)
        if (screen)
            return true;
    return false;
}

Notifier& notifier() {
    static Notifier instance;
    return instance;
}

void open(QDialog* sheet) {
    if (retiring()) {
        sheet->deleteLater();
        return;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void popup(QMenu* menu, const QPoint& at) {
    if (retiring()) {
        menu->deleteLater();
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

Qt::DropAction drag(QDrag* drag, Qt::DropActions actions) {
    if (retiring()) {
        drag->deleteLater();
        return Qt::IgnoreAction;
    }
    ++session().drags;
    const Qt::DropAction done = drag->exec(actions);
    --session().drags;
    runIfUnwound();
    return done;
}

void retire(QWidget* screen, const QList<QWidget*>& keep) {
    screen->hide();
    session().retired.removeIf([](const QPointer<QWidget>& gone) { return gone.isNull(); });
    session().retired.append(screen);
    QList<QPointer<QWidget>> hidden;
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || keep.contains(window))
            continue;
        if (window->windowType() == Qt::Popup) {
            window->close();
        } else if (qobject_cast<QDialog*>(window)) {
            // Hidden, not closed: closing would report back, and delete a sheet whose code may still be
            // waiting on the stack for a question over it.
            window->hide();
            hidden.append(window);
        }
    }
    // The keyboard goes back to the window, as when a sheet closes.
    if (active && active->isHidden())
        screen->window()->activateWindow();
    endWaiting();
    session().whenUnwound.emplace_back([screen = QPointer<QWidget>(screen), hidden] {
        for (const QPointer<QWidget>& dialog : hidden)
            if (dialog)
                dialog->deleteLater();
        if (screen)
            screen->deleteLater();
    });
    runIfUnwound();
}

namespace detail {

std::optional<int> wait(QDialog* dialog) {
    if (retiring())
        return std::nullopt;
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QEventLoop loop;
    Waiting waiting{dialog, &loop};
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    session().waiting.push_back(&waiting);
    dialog->open();
    // A dialog of the desktop's own (a portal's file dialog) leaves our widget hidden: it runs elsewhere.
    const bool outOfProcess = !dialog->isVisible();
    if (outOfProcess)
        Q_EMIT notifier().outOfProcessDialog(true);
    loop.exec(QEventLoop::DialogExec);
    if (outOfProcess)
        Q_EMIT notifier().outOfProcessDialog(false);
    std::erase(session().waiting, &waiting);
    std::optional<int> result;
    if (!waiting.ended && waiting.dialog)
        result = waiting.dialog->result();
    runIfUnwound();
    return result;
}

void discard(QDialog* dialog) {
    delete dialog;
}

} // namespace detail

} // namespace ModalSession
