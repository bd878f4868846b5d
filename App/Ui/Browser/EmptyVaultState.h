#pragma once

#include <QWidget>

class ActionButton;
class LibraryBrowser;

// What the library shows while the vault holds no live items and no live folders: a symbol, "Your vault
// is empty", a line on how to fill it, and the buttons that do: add files, add photos, take a photo (only
// while a camera is there, looked up whenever the state is shown) and make a folder.
class EmptyVaultState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyVaultState(LibraryBrowser& browser, QWidget* parent = nullptr);

    // Shows "Take Photo…" exactly while the browser knows a camera.
    void follow();
    static QString title();
    static QString message();
    QList<ActionButton*> visibleButtons() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    LibraryBrowser& browser_;
    QList<ActionButton*> buttons_;
    ActionButton* takePhoto_;
};
