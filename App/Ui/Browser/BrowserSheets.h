#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class FolderNameSheet;
class ItemDetailView;
class LibraryBrowser;
class MoveToFolderSheet;
class QDialog;
class QWidget;
class RenameSheet;

// Shows the sheets and confirmations that the browser's state asks for: the item detail and rename sheets,
// the New Folder, Rename Folder, Move Folder and Move Items sheets, and the trash-folder and empty-Trash
// confirmations. A sheet is open exactly while its field is set: closing it clears the field, and a field
// cleared or replaced by anything else closes it. The sheets belong to the library window, so a lock that
// closes the window closes them too.
class BrowserSheets : public QObject {
    Q_OBJECT
public:
    BrowserSheets(LibraryBrowser& browser, QWidget* window);

    // Opens and closes the sheets after a change of the browser's presentation fields.
    void sync();

    ItemDetailView* detailView() const;
    RenameSheet* renameSheet() const;
    FolderNameSheet* newFolderSheet() const;
    FolderNameSheet* folderRenameSheet() const;
    MoveToFolderSheet* moveFolderSheet() const;
    MoveToFolderSheet* moveItemsSheet() const;

private:
    // One sheet and the value of its field that it shows (an id); no sheet while the field is clear.
    struct Slot {
        QPointer<QDialog> dialog;
        QString shows;
    };
    void present(Slot& slot, const QString& wanted, const std::function<QDialog*()>& make,
                 const std::function<void()>& clearField);
    void askTrashFolder();
    void askEmptyTrash();

    LibraryBrowser& browser_;
    QWidget* window_;
    Slot detail_;
    Slot rename_;
    Slot newFolder_;
    Slot folderRename_;
    Slot moveFolder_;
    Slot moveItems_;
    bool askingTrashFolder_ = false;
    bool askingEmptyTrash_ = false;
};
