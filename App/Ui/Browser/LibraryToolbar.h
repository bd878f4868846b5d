#pragma once

#include "VaultViewModel.h"

#include <QToolBar>

class LibraryBrowser;
class OperationProgressView;
class ProgressSpinner;
class QAction;
class QLineEdit;
class QMenu;
class QToolButton;

// The library window's toolbar: the busy indicator (or the figures of a long import or export, with a
// stop button), the layout picker, the sort menu, the selection
// controls, the Add menu, Settings, Lock and the search field. It owns no state: what it shows and enables
// follows the model's and the browser's change signals, and every control sets one field of the browser's
// state or calls one model operation. With no live item only Add, Settings and Lock (and the busy
// indicator) show; selection mode itself is kept meanwhile.
class LibraryToolbar : public QToolBar {
    Q_OBJECT
public:
    LibraryToolbar(LibraryBrowser& browser, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QMenu* addMenu() const { return addMenu_; }
    QMenu* sortMenu() const { return sortMenu_; }
    // The Add menu's entries, by their titles as shown; the menu's content is evaluated each time it opens.
    QAction* addEntry(const QString& title) const;

    // "Trash (3)": counts every selected id, also those the filter or search hides.
    static QString trashTitle(qsizetype count);
    static QString sortTitle(VaultViewModel::SortOrder order);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* addButton(const QString& objectName, const QString& title, const QString& symbol,
                           const QString& help);
    QAction* place(QWidget* widget);
    void buildLayoutPicker();
    void buildSortMenu();
    void buildSelectionControls();
    void buildAddMenu();
    void sync();
    // The figures of a running import or folder export, in place of the busy indicator.
    void syncProgress();

    LibraryBrowser& browser_;
    VaultViewModel& model_;
    ProgressSpinner* busy_ = nullptr;
    QAction* busyAction_ = nullptr;
    OperationProgressView* progress_ = nullptr;
    QAction* progressAction_ = nullptr;
    QToolButton* grid_ = nullptr;
    QToolButton* list_ = nullptr;
    QAction* layoutAction_ = nullptr;
    QMenu* sortMenu_ = nullptr;
    QList<QAction*> sortEntries_;
    QAction* sortAction_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QAction* selectAction_ = nullptr;
    QToolButton* selectAll_ = nullptr;
    QAction* selectAllAction_ = nullptr;
    QToolButton* moveTo_ = nullptr;
    QAction* moveToAction_ = nullptr;
    QToolButton* trash_ = nullptr;
    QAction* trashAction_ = nullptr;
    QAction* doneAction_ = nullptr;
    QMenu* addMenu_ = nullptr;
    QAction* takePhoto_ = nullptr;
    QLineEdit* search_ = nullptr;
};
