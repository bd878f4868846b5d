#pragma once

#include "RootView.h"

#include <QMainWindow>

#include <memory>

class AccessModel;
class QAction;
class UserDefaults;

// The application's one window: the root view and the menu commands. Every command but Quit acts only while
// the vault is unlocked and is shown disabled otherwise. The window opens at 960 x 700 (1440 x 900 with
// "-uitest-capture-size") and cannot be made smaller than 720 x 620, both bounded by the room on its screen.
// While the calculator disguise shows, nothing names the vault: the title is "Calculator" and the menus are
// hidden.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AccessModel& model, const QStringList& arguments, RootView::ScreenFactory unlockedScreen = {},
               QWidget* parent = nullptr);
    // Saves the window's size and position in the defaults when it goes.
    ~MainWindow() override;

    // Reopens the window where `defaults` saw it last and keeps it there for the next launch; a capture-size
    // launch neither reads nor writes them.
    void rememberGeometryIn(std::shared_ptr<UserDefaults> defaults);

    RootView* rootView() const { return root_; }
    // The added commands, by their titles as shown ("Add Photos & Videos…").
    QAction* command(const QString& title) const;
    QList<QAction*> commands() const { return commands_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Refused while a new recovery key is shown: it would be gone unseen.
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* addCommand(QMenu* menu, const QString& title, const QKeySequence& shortcut,
                        std::function<void()> action);
    void syncCommands();
    void syncDisguise();

    AccessModel& model_;
    QStringList arguments_;
    std::shared_ptr<UserDefaults> geometryDefaults_;
    RootView* root_;
    QList<QAction*> commands_;
    QAction* asGrid_ = nullptr;
    QAction* asList_ = nullptr;
    QList<QAction*> sortOrders_;
    bool started_ = false;
    bool disguised_ = false;
    QString displayName_;
};
