/*
 * Builds the menus and keeps them, the title and the menu bar in step with the model. Each vault
 * command is created through one helper, which records it and checks the phase again when it
 * fires. Every changed signal from the model runs syncCommands, which sets the enabled and checked
 * states and then the disguise. Size is settled in the constructor, may be replaced by a saved
 * geometry, and is written back by the destructor. The first show event starts the model.
 */
#include "MainWindow.h"

#include "AccessModel.h"
#include "ApplicationIcon.h"
#include "LibraryToolbar.h"
#include "MenuNotifications.h"
#include "RecoveryKeySheet.h"
#include "ScreenFit.h"
#include "Theme.h"
#include "UserDefaults.h"
#include "WindowSize.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

// The order matters: the root view must exist before it is sized, and the layout and sort actions
// before syncCommands, which uses them without a null check.
MainWindow::MainWindow(AccessModel& model, const QStringList& arguments,
                       RootView::ScreenFactory unlockedScreen, QWidget* parent)
    : QMainWindow(parent), model_(model), arguments_(arguments) {
    setWindowTitle(QStringLiteral("Dovevar"));
    setWindowIcon(ApplicationIcon::icon());
    Theme::tintControls();
    root_ = new RootView(model_, std::move(unlockedScreen), this);
    setCentralWidget(root_);

    QMenu* application = menuBar()->addMenu(QStringLiteral("&Dovevar"));
    addCommand(application, tr("Lock Vault"), QKeySequence(Qt::CTRL | Qt::Key_L), [this] { model_.lock(); });
    application->addSeparator();
    // Quit bypasses addCommand, so it is absent from commands_ and syncCommands never disables it:
    // the application can be left while locked.
    QAction* quit = application->addAction(tr("Quit Dovevar"), qApp, &QApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    // Also while the menu bar is hidden.
    addAction(quit);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    addCommand(file, tr("New Folder"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_N),
               [] { MenuNotifications::post(MenuNotifications::newFolder()); });
    file->addSeparator();
    addCommand(file, tr("Add Files or Folders…"), QKeySequence(Qt::CTRL | Qt::Key_I),
               [this] { model_.presentImportPanel(); });
    // The doubled ampersand shows as one; a single one would mark a keyboard mnemonic.
    addCommand(file, tr("Add Photos && Videos…"), {},
               [] { MenuNotifications::post(MenuNotifications::addPhotos()); });
    addCommand(file, tr("Take Photo…"), {}, [] { MenuNotifications::post(MenuNotifications::takePhoto()); });

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addSection(tr("Layout"));
    // An action group is exclusive by default, so checking one layout unchecks the other.
    auto* layouts = new QActionGroup(this);
    asGrid_ = addCommand(view, tr("as Grid"), {}, [this] { model_.setLayout(BrowseLayout::grid); });
    asList_ = addCommand(view, tr("as List"), {}, [this] { model_.setLayout(BrowseLayout::list); });
    for (QAction* choice : {asGrid_, asList_}) {
        choice->setCheckable(true);
        layouts->addAction(choice);
    }
    // The toolbar's sort menu, here too: a menu bar is easier to reach by keyboard and screen reader.
    view->addSection(tr("Sort by"));
    auto* orders = new QActionGroup(this);
    for (const VaultViewModel::SortOrder order : VaultViewModel::allSortOrders) {
        // The order is captured by value, because the loop variable is gone by the time the action
        // is triggered.
        QAction* choice = addCommand(view, LibraryToolbar::sortTitle(order), {},
                                     [this, order] { model_.setSortOrder(order); });
        choice->setCheckable(true);
        orders->addAction(choice);
        // Appended in the sequence of allSortOrders; syncCommands relies on both lists sharing
        // their indexes.
        sortOrders_.append(choice);
    }
    view->addSeparator();

    connect(&model_, &AccessModel::changed, this, &MainWindow::syncCommands);
    // The signal reports only later changes, so the first state is applied by hand. This also sets
    // disguised_, which the sizes below read.
    syncCommands();

    // Sized once the disguise has decided whether the menu bar shows.
    const QSize menu(0, disguised_ ? 0 : menuBar()->sizeHint().height());
    const QSize room = ScreenFit::room(this);
    // The minimum is set on the content, so the menu bar's height is taken from the room first.
    // With a room of 1024 x 600 and a bar 25 high, 720 x 620 becomes 720 x 575.
    root_->setMinimumSize(WindowSize::minimumContent.boundedTo(room - menu));
    // The window's own size includes the bar: 960 x 700 with a bar of 25 asks for 960 x 725, then
    // is cut to the room.
    resize((WindowSize::initial(arguments_) + menu).boundedTo(room));
}

// The pointer is null for a capture-size launch, or if rememberGeometryIn was never called;
// nothing is written then.
MainWindow::~MainWindow() {
    if (geometryDefaults_)
        geometryDefaults_->setWindowGeometry(saveGeometry());
}

// Returning before the pointer is stored is what also keeps the destructor from saving a
// capture-size window.
void MainWindow::rememberGeometryIn(std::shared_ptr<UserDefaults> defaults) {
    if (WindowSize::initial(arguments_) == WindowSize::capture)
        return;
    geometryDefaults_ = std::move(defaults);
    // With nothing saved yet, the size from the constructor stands.
    if (const QByteArray saved = geometryDefaults_->windowGeometry(); !saved.isEmpty())
        restoreGeometry(saved);
}

QAction* MainWindow::addCommand(QMenu* menu, const QString& title, const QKeySequence& shortcut,
                                std::function<void()> action) {
    QAction* command = menu->addAction(title);
    command->setShortcut(shortcut);
    // The shortcuts work wherever focus is in the window, also while the menu bar is hidden.
    command->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window as well as the menu is what keeps its shortcut alive once
    // the menu bar is hidden.
    addAction(command);
    // The phase is read at the moment of triggering, so the rule does not depend on the enabled
    // state having been updated already.
    connect(command, &QAction::triggered, this, [this, action = std::move(action)] {
        if (model_.phase() == AccessModel::Phase::unlocked)
            action();
    });
    commands_.append(command);
    return command;
}

// Compares with iconText, which has the mnemonic marks removed, so "Add Photos && Videos…" is
// found as "Add Photos & Videos…". Returns null for an unknown title and for Quit.
QAction* MainWindow::command(const QString& title) const {
    for (QAction* action : commands_)
        if (action->iconText() == title)
            return action;
    return nullptr;
}

// Runs on every model change. setChecked does not emit triggered, so updating the marks here does
// not call back into the model.
void MainWindow::syncCommands() {
    const bool unlocked = model_.phase() == AccessModel::Phase::unlocked;
    for (QAction* action : commands_)
        action->setEnabled(unlocked);
    const bool list = model_.layout() == BrowseLayout::list;
    asGrid_->setChecked(!list);
    asList_->setChecked(list);
    for (qsizetype i = 0; i < sortOrders_.size(); ++i)
        sortOrders_[i]->setChecked(VaultViewModel::allSortOrders[std::size_t(i)] == model_.sortOrder());
    syncDisguise();
}

// Acts only when the disguise begins or ends. Without the early return, a second change while
// disguised would save "Calculator" as the name to restore.
void MainWindow::syncDisguise() {
    const bool disguised = model_.phase() == AccessModel::Phase::locked && model_.showsCalculatorDecoy();
    if (disguised == disguised_)
        return;
    disguised_ = disguised;
    // Desktops show the application's display name beside a window's title: it changes with the title.
    if (disguised) {
        // Must be read before the next line replaces it.
        displayName_ = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(tr("Calculator"));
    } else {
        QGuiApplication::setApplicationDisplayName(displayName_);
    }
    setWindowTitle(disguised ? tr("Calculator") : QStringLiteral("Dovevar"));
    menuBar()->setVisible(!disguised);
}

// An ignored close event leaves the window open; in all other cases the base class decides.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (const auto* sheet = root_->recoveryKeySheet(); sheet && sheet->isVisible()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window can be shown many times, for instance after being hidden, but the model is started
    // only on the first.
    if (!started_) {
        started_ = true;
        model_.start();
    }
    // The flag is read afresh each time the content comes on screen.
    if (WindowSize::initial(arguments_) != WindowSize::capture)
        return;
    // After the window has come up: the window itself, never a sheet on it, takes the capture size, centred.
    QTimer::singleShot(0, this, [this] {
        // The timer fires on a later pass of the event loop, when the window may have been hidden
        // again.
        if (!isVisible())
            return;
        // Whatever the window holds beside the root view, such as the menu bar. A window of 960 x
        // 725 around a root of 960 x 700 gives 0 x 25, so the window becomes 1440 x 925 and the
        // root exactly 1440 x 900.
        const QSize frameExtra = size() - root_->size();
        resize(WindowSize::capture + frameExtra);
        if (const QScreen* screen = this->screen()) {
            // The frame includes the window's decorations, and move() also places the frame's
            // corner, so the whole window is centred.
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    });
}
