/*
 * Builds the controls once, in the order they stand in the toolbar, and afterwards only shows,
 * hides, enables and relabels them. A click goes out to the browser or the model, and their change
 * signals come back to sync() or syncProgress(), which read the current state afresh instead of
 * tracking what changed. The build methods must run before the first sync(), which uses the
 * pointers they set without checking for null. Buttons that come and go are kept along with their
 * toolbar actions, because in a QToolBar the action governs whether a widget shows.
 */
#include "LibraryToolbar.h"

#include "LibraryBrowser.h"
#include "LibraryWindow.h"
#include "OperationProgressView.h"
#include "ProgressSpinner.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

LibraryToolbar::LibraryToolbar(LibraryBrowser& browser, QWidget* parent)
    : QToolBar(parent), browser_(browser), model_(browser.model()) {
    setObjectName(QStringLiteral("library-toolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(18, 18));
    // An empty widget that takes the spare width, which pushes the controls after it to the
    // trailing edge.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    busy_ = new ProgressSpinner(16, this);
    busy_->setObjectName(QStringLiteral("toolbar-busy"));
    busyAction_ = place(busy_);
    progress_ = new OperationProgressView(OperationProgressView::Layout::compact, this);
    progress_->setObjectName(QStringLiteral("toolbar-progress"));
    progressAction_ = place(progress_);
    // The kind is read from the record on show when the stop button is pressed, so the same button
    // serves imports and exports. If the record has gone by then, the request is dropped.
    connect(progress_, &OperationProgressView::cancelRequested, &model_, [this] {
        if (progress_->record())
            model_.cancelOperation(progress_->record()->kind);
    });
    // Progress has its own narrow handler, so that the steps of a long operation do not run the
    // whole of sync().
    connect(&model_, &VaultViewModel::operationsChanged, this, &LibraryToolbar::syncProgress);
    buildLayoutPicker();
    buildSortMenu();
    buildSelectionControls();
    buildAddMenu();
    connect(addButton(QStringLiteral("toolbar-settings"), tr("Settings"), QStringLiteral("gearshape"), {}),
            &QToolButton::clicked, &browser_, [this] { browser_.setShowSettings(true); });
    // The key named here is the application's Lock Vault command; this button carries none.
    connect(addButton(QStringLiteral("toolbar-lock"), tr("Lock"), QStringLiteral("lock.fill"),
                      tr("Lock the vault (Ctrl+L)")),
            &QToolButton::clicked, &model_, &VaultViewModel::lock);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("library-search"));
    search_->setPlaceholderText(LibraryWindow::searchPrompt());
    search_->setAccessibleName(tr("Search"));
    search_->setAccessibleDescription(LibraryWindow::searchPrompt());
    // This creates the clear button, so it must come before the search for child buttons below,
    // which would otherwise find none to name.
    search_->setClearButtonEnabled(true);
    // The clear button is the field's own tool button; it has no name of its own.
    for (QToolButton* clear : search_->findChildren<QToolButton*>()) {
        clear->setAccessibleName(tr("Clear search"));
        clear->setToolTip(tr("Clear search"));
    }
    search_->setMinimumWidth(220);
    search_->installEventFilter(this);
    addWidget(search_);
    // Field and browser follow each other. Typed text goes to the browser and comes back through
    // searchTextChanged, where the comparison finds it equal and stops; setting it again would
    // throw the text cursor to the end while the user types in the middle.
    connect(search_, &QLineEdit::textChanged, &browser_, &LibraryBrowser::setSearchText);
    connect(&browser_, &LibraryBrowser::searchTextChanged, this, [this] {
        if (search_->text() != browser_.state().searchText)
            search_->setText(browser_.state().searchText);
    });
    // The browser can give the field the focus but not take it away: a change to false does
    // nothing here. Focus gained by a click is reported by eventFilter(), comes back here and
    // finds the field already focused.
    connect(&browser_, &LibraryBrowser::searchFocusedChanged, this, [this] {
        if (browser_.state().searchFocused && !search_->hasFocus())
            search_->setFocus(Qt::ShortcutFocusReason);
    });

    // The signals share one loop because their member pointers have the same type; one with other
    // parameters needs its own connect().
    for (auto signal : {&VaultViewModel::busyChanged, &VaultViewModel::libraryChanged,
                        &VaultViewModel::layoutChanged, &VaultViewModel::sortOrderChanged})
        connect(&model_, signal, this, &LibraryToolbar::sync);
    connect(&browser_, &LibraryBrowser::selectionChanged, this, &LibraryToolbar::sync);
    // Of the toolbar, only Select All follows what is shown; typing a search redoes nothing else.
    connect(&browser_, &LibraryBrowser::listsChanged, this,
            [this] { selectAll_->setEnabled(!browser_.lists().visibleItems().isEmpty()); });
    // The signals report changes only, so the state at the start has to be fetched once.
    sync();
}

QString LibraryToolbar::trashTitle(qsizetype count) {
    return tr("Trash (%1)").arg(count);
}

// There is no default case, so that the compiler can warn of an order without a title; a value not
// listed gives an empty text.
QString LibraryToolbar::sortTitle(VaultViewModel::SortOrder order) {
    // Shown as they stand, not translated.
    switch (order) {
    case VaultViewModel::SortOrder::dateNewest:
        return tr("Date added (newest)");
    case VaultViewModel::SortOrder::nameAZ:
        return tr("Name (A–Z)");
    case VaultViewModel::SortOrder::sizeLargest:
        return tr("Size (largest)");
    }
    return {};
}

// Keep the returned action for a widget that is to be hidden later: in a toolbar, visibility is
// set on the action, not on the widget.
QAction* LibraryToolbar::place(QWidget* widget) {
    return addWidget(widget);
}

// An empty symbol makes a button that shows its title; otherwise the title serves as the
// accessible name and only the icon shows. The result is the button, so a caller that needs the
// action must take the toolbar's last one before adding anything else.
QToolButton* LibraryToolbar::addButton(const QString& objectName, const QString& title, const QString& symbol,
                                       const QString& help) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setAutoRaise(true);
    if (symbol.isEmpty()) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        SymbolIcons::setSymbol(button, symbol);
    }
    place(button);
    return button;
}

void LibraryToolbar::buildLayoutPicker() {
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("toolbar-layout"));
    picker->setAccessibleName(tr("Layout"));
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const BrowseLayout layout : BrowseLayout::allCases()) {
        auto* segment = new QToolButton(picker);
        segment->setObjectName(QStringLiteral("toolbar-layout-") + layout.rawValue());
        // The segment's label is read out, never shown, and stays as it is in every language.
        segment->setAccessibleName(layout.title());
        segment->setToolTip(tr("Switch between grid and list"));
        segment->setCheckable(true);
        // Exclusive among buttons of the same parent, which is why the segments sit in a widget of
        // their own. Clicking the checked segment leaves it checked.
        segment->setAutoExclusive(true);
        segment->setAutoRaise(true);
        SymbolIcons::setSymbol(segment, layout.symbolName());
        row->addWidget(segment);
        // clicked comes from the user, not from setChecked(), so sync() can check a segment
        // without setting the layout again.
        connect(segment, &QToolButton::clicked, &model_, [this, layout] { model_.setLayout(layout); });
        (layout == BrowseLayout::grid ? grid_ : list_) = segment;
    }
    // One action for the whole picker, so that its segments show and hide together.
    layoutAction_ = place(picker);
}

void LibraryToolbar::buildSortMenu() {
    QToolButton* sort = addButton(QStringLiteral("toolbar-sort"), tr("Sort"),
                                  QStringLiteral("arrow.up.arrow.down"), tr("Sort items"));
    sortAction_ = actions().constLast();
    sortButton_ = sort;
    sortMenu_ = new QMenu(tr("Sort"), sort);
    sortMenu_->setObjectName(QStringLiteral("toolbar-sort-menu"));
    // A pop-up menu is read out by its window title.
    sortMenu_->setWindowTitle(sortMenu_->title());
    sortMenu_->addSection(tr("Sort by"));
    // The group keeps at most one order ticked. When sync() ticks an entry, triggered is not
    // emitted, so the model is not called back.
    auto* group = new QActionGroup(sortMenu_);
    for (const VaultViewModel::SortOrder order : VaultViewModel::allSortOrders) {
        QAction* entry = sortMenu_->addAction(sortTitle(order));
        entry->setCheckable(true);
        group->addAction(entry);
        // The model re-sorts and stores only on a change.
        connect(entry, &QAction::triggered, &model_, [this, order] { model_.setSortOrder(order); });
        // Entries must stay in the order of allSortOrders, as sync() matches the two by position.
        sortEntries_.append(entry);
    }
    sort->setMenu(sortMenu_);
    sort->setPopupMode(QToolButton::InstantPopup);
}

void LibraryToolbar::buildSelectionControls() {
    connect(addButton(QStringLiteral("toolbar-select"), tr("Select"), QStringLiteral("checkmark.circle"),
                      tr("Select multiple items")),
            &QToolButton::clicked, &browser_, [this] { browser_.setSelectionMode(true); });
    selectAction_ = actions().constLast();

    selectAll_ = addButton(QStringLiteral("toolbar-select-all"), tr("Select All"), {}, {});
    selectAllAction_ = actions().constLast();
    // Only while the button shows, that is in selection mode; a focused text field keeps its own Ctrl+A.
    selectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(selectAll_, &QToolButton::clicked, &browser_, &LibraryBrowser::selectAllVisibleItems);

    moveTo_ = addButton(QStringLiteral("toolbar-move-to"), tr("Move to…"), {}, {});
    moveToAction_ = actions().constLast();
    connect(moveTo_, &QToolButton::clicked, &browser_, &LibraryBrowser::moveSelectedItems);

    // The title with 0 is a placeholder until sync() puts in the number of selected ids.
    trash_ = addButton(QStringLiteral("toolbar-trash"), trashTitle(0), {}, {});
    trashAction_ = actions().constLast();
    Theme::setTextColor(trash_, ThemeColor::destructive);
    connect(trash_, &QToolButton::clicked, &browser_, &LibraryBrowser::requestBulkTrash);

    connect(addButton(QStringLiteral("toolbar-done"), tr("Done"), {}, {}), &QToolButton::clicked, &browser_,
            &LibraryBrowser::endSelectionMode);
    doneAction_ = actions().constLast();
}

void LibraryToolbar::buildAddMenu() {
    QToolButton* add = addButton(QStringLiteral("toolbar-add"), tr("Add"), QStringLiteral("plus"),
                                 tr("Add files, photos, or a folder"));
    addMenu_ = new QMenu(tr("Add"), add);
    addMenu_->setObjectName(QStringLiteral("toolbar-add-menu"));
    addMenu_->setWindowTitle(addMenu_->title());
    // Makes an entry and runs its action when chosen. The browser is the context object, so the
    // connection ends with it.
    const auto entry = [this](const QString& title, const QString& symbol, auto action) {
        QAction* added =
            addMenu_->addAction(SymbolIcons::icon(symbol, palette().color(QPalette::ButtonText)), title);
        connect(added, &QAction::triggered, &browser_, action);
        return added;
    };
    QAction* files =
        entry(tr("Files or Folders…"), QStringLiteral("folder"), [this] { model_.presentImportPanel(); });
    // Shown beside the entry; the key itself belongs to the window's Add Files or Folders… command, which
    // does the same, so that the two never compete for it.
    files->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    files->setShortcutContext(Qt::WidgetShortcut);
    // The doubled ampersand shows as a single one; a lone one would mark the next character as the
    // entry's access key.
    entry(tr("Photos && Videos…"), QStringLiteral("photo.on.rectangle"),
          [this] { browser_.setShowPhotoPicker(true); });
    takePhoto_ = entry(tr("Take Photo…"), QStringLiteral("camera"), [this] { browser_.setShowCamera(true); });
    addMenu_->addSeparator();
    entry(tr("New Folder"), QStringLiteral("folder.badge.plus"), [this] { browser_.requestNewFolder(); });
    // Whether there is a camera is asked each time the menu opens.
    connect(addMenu_, &QMenu::aboutToShow, this,
            [this] { takePhoto_->setVisible(browser_.cameraAvailable()); });
    add->setMenu(addMenu_);
    add->setPopupMode(QToolButton::InstantPopup);
}

// iconText() is the title without its access key marks, so the entry made as "Photos && Videos…"
// is found as "Photos & Videos…". Entries hidden at the moment are found too, and an unknown title
// gives null.
QAction* LibraryToolbar::addEntry(const QString& title) const {
    for (QAction* action : addMenu_->actions())
        if (action->iconText() == title)
            return action;
    return nullptr;
}

// Tells the browser when the search field gains or loses the focus. The event is only observed: it
// goes on to the base class, so that the field still handles it.
bool LibraryToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        browser_.setSearchFocused(event->type() == QEvent::FocusIn);
    return QToolBar::eventFilter(watched, event);
}

// An import goes before a folder export: with both running, the import's figures show, and the
// export's follow once the import's record is gone. The spinner is left for work without such a
// record, so the two indicators never show together.
void LibraryToolbar::syncProgress() {
    std::optional<OperationProgress> record = model_.operation(OperationProgress::Kind::import);
    if (!record)
        record = model_.operation(OperationProgress::Kind::folderExport);
    progress_->showRecord(record);
    progressAction_->setVisible(record.has_value());
    busyAction_->setVisible(model_.busy() && !record);
}

// Safe to run after any change, as it sets each control from the present state and changes neither
// the model nor the browser.
void LibraryToolbar::sync() {
    const BrowserState& state = browser_.state();
    syncProgress();
    // Live items only: a library whose files are all in the Trash counts as empty.
    const bool hasItems = model_.isVaultOpen() && !model_.items().isEmpty();
    layoutAction_->setVisible(hasItems);
    sortAction_->setVisible(hasItems);
    (model_.layout() == BrowseLayout::list ? list_ : grid_)->setChecked(true);
    for (qsizetype i = 0; i < sortEntries_.size(); ++i)
        sortEntries_[i]->setChecked(VaultViewModel::allSortOrders[std::size_t(i)] == model_.sortOrder());
    // The order in force is read out with the button, which shows only a symbol.
    sortButton_->setAccessibleDescription(sortTitle(model_.sortOrder()));

    // Select and the group of selection controls take turns. With selection mode on and no live
    // items, both are hidden; once an item arrives the group returns, as the mode itself was not
    // touched.
    selectAction_->setVisible(hasItems && !state.selectionMode);
    const bool selecting = hasItems && state.selectionMode;
    for (QAction* control : {selectAllAction_, moveToAction_, trashAction_, doneAction_})
        control->setVisible(selecting);
    // The same rule as in the listsChanged handler, which covers a search that changes the visible
    // items without a call to sync().
    selectAll_->setEnabled(!browser_.lists().visibleItems().isEmpty());
    moveTo_->setEnabled(!state.selectedIDs.isEmpty());
    trash_->setEnabled(!state.selectedIDs.isEmpty());
    trash_->setText(trashTitle(state.selectedIDs.size()));
    // addButton() fixed the accessible name at the first title, so without this a screen reader
    // would go on hearing a count of 0.
    trash_->setAccessibleName(trash_->text());
    // Shown and hidden controls take their places now, not on the toolbar's next layout pass, so that the
    // toolbar never shows the controls of the previous state (a picture taken at once included).
    layout()->activate();
}
