/*
 * Lays out the library screen around one LibraryBrowser that the child widgets share, and turns
 * window events into calls on it. A file drag sets dropTargeted in the browser's state, and the
 * highlight follows when dropTargetedChanged comes back, so the drag handlers leave the widget
 * alone. Confirmations run the other way: presentationsChanged reaches syncPresentations, which
 * queues a question, and the answer returns to the browser as a delete, trash or cancel call.
 */
#include "LibraryWindow.h"

#include "BrowserSheets.h"
#include "BrowserShortcuts.h"
#include "ContentArea.h"
#include "DropHighlight.h"
#include "FileDrop.h"
#include "LibraryBrowser.h"
#include "LibraryGridView.h"
#include "LibrarySidebar.h"
#include "LibraryToolbar.h"
#include "MessageBoxes.h"
#include "Theme.h"
#include "ToolbarSheets.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

// The browser is created in the initialiser list because the toolbar, shortcuts, sidebar, content
// and sheets below take a reference to it.
LibraryWindow::LibraryWindow(VaultViewModel& model, QWidget* parent)
    : QWidget(parent), browser_(new LibraryBrowser(model, this)) {
    setObjectName(QStringLiteral("library-window"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolbar_ = new LibraryToolbar(*browser_, this);
    layout->addWidget(toolbar_);
    shortcuts_ = new BrowserShortcuts(*browser_, this);
    toolbarSheets_ = new ToolbarSheets(*browser_, this);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(true);
    sidebar_ = new LibrarySidebar(*browser_, splitter_);
    detail_ = new QWidget(splitter_);
    detail_->setObjectName(QStringLiteral("library-detail"));
    detail_->setMinimumSize(560, 400);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    content_ = new ContentArea(*browser_, detail_);
    detailLayout->addWidget(content_);
    grid_ = content_->grid();
    // The highlight is in no layout, so it can lie over the content; its size is set by hand here
    // and in eventFilter.
    highlight_ = new DropHighlight(detail_);
    highlight_->hide();
    detail_->installEventFilter(this);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    // Overrides setChildrenCollapsible for the detail column, leaving the sidebar as the one side
    // that can be dragged shut.
    splitter_->setCollapsible(1, false);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({LibrarySidebar::idealWidth, 740});
    layout->addWidget(splitter_, 1);

    // Geometry is set before showing, and raise() puts the highlight above its sibling, the
    // content area.
    connect(browser_, &LibraryBrowser::dropTargetedChanged, this, [this] {
        highlight_->setGeometry(detail_->rect());
        highlight_->setVisible(browser_->state().dropTargeted);
        highlight_->raise();
    });
    connect(browser_, &LibraryBrowser::presentationsChanged, this, &LibraryWindow::syncPresentations);

    // Item and folder actions: their panels open over this window, their sheets from its state.
    browser_->setDialogParent(this);
    sheets_ = new BrowserSheets(*browser_, this);
}

QLineEdit* LibraryWindow::searchField() const {
    return toolbar_->searchField();
}

QString LibraryWindow::searchPrompt() {
    return tr("Search name, tag, or contents");
}

QString LibraryWindow::deleteQuestion() {
    return tr("Delete this file permanently? This cannot be undone.");
}

void LibraryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    grid_->setFocus(Qt::OtherFocusReason);
}

// Keeps the highlight as large as the detail column. The event is passed on to the base class, so
// the column still handles its own resize.
bool LibraryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == detail_ && event->type() == QEvent::Resize)
        highlight_->setGeometry(detail_->rect());
    return QWidget::eventFilter(watched, event);
}

// Refusing the enter event means no move or drop follows for this drag, and dropTargeted stays
// unset.
void LibraryWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!FileDrop::carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    browser_->setDropTargeted(true);
}

void LibraryWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (FileDrop::carriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LibraryWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    browser_->setDropTargeted(false);
    event->accept();
}

void LibraryWindow::dropEvent(QDropEvent* event) {
    // Cleared before the early return below, since Qt sends no leave event after a drop and the
    // highlight would otherwise stay.
    browser_->setDropTargeted(false);
    const QStringList paths = FileDrop::localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Taken at once; the import starts on the next turn of the event loop, after the drag has ended.
    event->acceptProposedAction();
    // The paths are captured by value because the event's data does not outlive the handler. With
    // browser_ as context, the call is dropped if the browser is destroyed first.
    QTimer::singleShot(0, browser_, [browser = browser_, paths] { browser->importDropped(paths); });
}

void LibraryWindow::syncPresentations() {
    sheets_->sync();
    const BrowserState& state = browser_->state();
    // The signal can arrive again while a question is queued or open; the flag keeps it from being
    // asked twice. Deferring it lets the browser finish emitting before a dialog blocks.
    if (state.confirmingDelete && !askingDelete_) {
        askingDelete_ = true;
        QTimer::singleShot(0, this, &LibraryWindow::askDelete);
    }
    if (state.confirmingBulkDelete && !askingBulkTrash_) {
        askingBulkTrash_ = true;
        QTimer::singleShot(0, this, &LibraryWindow::askBulkTrash);
    }
}

void LibraryWindow::askDelete() {
    // The request may have been withdrawn between queueing and this turn of the event loop.
    if (!browser_->state().confirmingDelete) {
        askingDelete_ = false;
        return;
    }
    const bool confirmed =
        MessageBoxes::confirm(this, deleteQuestion(), QString(), tr("Delete Permanently"), true);
    // Reset before the browser is told, so a new request raised by that call is not swallowed by
    // the guard in syncPresentations.
    askingDelete_ = false;
    if (confirmed)
        browser_->deletePermanently();
    else
        browser_->cancelDelete();
}

void LibraryWindow::askBulkTrash() {
    if (!browser_->state().confirmingBulkDelete) {
        askingBulkTrash_ = false;
        return;
    }
    // With nothing to trash, the && skips the dialog and the request ends in cancelBulkTrash.
    const qsizetype count = browser_->itemsToTrash().size();
    const bool confirmed = count > 0 && MessageBoxes::confirm(this, LibraryBrowser::bulkTrashTitle(count),
                                                              QString(), tr("Move to Trash"), true);
    askingBulkTrash_ = false;
    if (confirmed)
        browser_->trashSelectedItems();
    else
        browser_->cancelBulkTrash();
}
