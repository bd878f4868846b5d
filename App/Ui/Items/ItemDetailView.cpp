/*
 * Shows one library item in a dialog with a header of actions, a preview area and a tags field.
 * The preview area starts on a spinner; depending on the item's kind, a scratch file, text or raw
 * bytes are fetched asynchronously, and the answer replaces the spinner with a preview or a
 * failure page. Closing sets a released flag that late answers check, and removes the scratch
 * copy. Actions are passed on to the view model, whose library change signal refreshes the version
 * controls.
 */
#include "ItemDetailView.h"

#include "ContentUnavailableView.h"
#include "GenericPreview.h"
#include "ImagePreview.h"
#include "ItemPanels.h"
#include "ItemRecord.h"
#include "PdfPreview.h"
#include "TextPreview.h"
#include "VersionHistorySheet.h"

#include "ActionButton.h"
#include "DisplayTexts.h"
#include "Futures.h"
#include "MessageBoxes.h"
#include "ModalSession.h"
#include "ProgressSpinner.h"
#include "ScreenFit.h"
#include "SymbolIcons.h"
#include "TextLabel.h"
#include "Theme.h"
#include "VaultViewModel.h"

#include "PreviewKind.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

ActionButton* headerButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new ActionButton(title, ActionButton::Look::bordered, parent);
    button->setSymbolName(symbol);
    // Return belongs to the tags field.
    button->setAutoDefault(false);
    return button;
}

} // namespace

ItemDetailView::ItemDetailView(VaultViewModel& model, const VaultItem& item, QWidget* parent)
    : QDialog(parent), model_(model), item_(item) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(item.originalName);
    ScreenFit::bound(this, {640, 480}, {760, 560});
    Theme::setBackgroundColor(this, ThemeColor::background);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Creates versionsButton_ and discardAction_, which updateVersionControls() uses without a
    // check, so the header must be built before that call.
    stack->addWidget(makeHeader());
    stack->addWidget(ItemRecord::divider(this));
    area_ = new QStackedWidget(this);
    auto* spinner = new ProgressSpinner(32, area_);
    auto* spinnerBox = new QWidget(area_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // The first page added to a stacked widget becomes the current one, so the spinner shows until
    // setPreview() brings in another page.
    area_->addWidget(spinnerBox);
    stack->addWidget(area_, 1);
    stack->addWidget(ItemRecord::divider(this));
    stack->addWidget(makeTagsRow());

    connect(&model_, &VaultViewModel::libraryChanged, this, &ItemDetailView::updateVersionControls);
    updateVersionControls();
    // Comes last because the answers put their pages into area_ and use it as the parent.
    loadPreview();
}

ItemDetailView::~ItemDetailView() {
    // Covers a sheet destroyed without passing through done(). After done() this call finds
    // released_ set and does nothing.
    releasePreview();
}

QWidget* ItemDetailView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* name = new TextLabel(item_.originalName, TextStyle::headline, ThemeColor::foreground, header);
    name->singleLine();
    titles->addWidget(name);
    titles->addWidget(new TextLabel(DisplayTexts::byteCount(item_.byteSize), TextStyle::caption,
                                    ThemeColor::mutedForeground, header));
    row->addLayout(titles, 1);

    versionsButton_ = headerButton({}, QStringLiteral("clock.arrow.circlepath"), header);
    versionsButton_->setToolTip(tr("Earlier copies of this file"));
    connect(versionsButton_, &QPushButton::clicked, this, &ItemDetailView::showVersions);
    row->addWidget(versionsButton_);

    auto* exportButton = headerButton(tr("Export"), QStringLiteral("square.and.arrow.up"), header);
    connect(exportButton, &QPushButton::clicked, this, &ItemDetailView::exportItem);
    row->addWidget(exportButton);

    moreButton_ = new QToolButton(header);
    moreButton_->setObjectName(QStringLiteral("detail-more"));
    moreButton_->setText(tr("More"));
    moreButton_->setAccessibleName(tr("More"));
    moreButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    moreButton_->setAutoRaise(true);
    moreButton_->setPopupMode(QToolButton::InstantPopup);
    moreButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    SymbolIcons::setSymbol(moreButton_, QStringLiteral("ellipsis.circle"), ThemeColor::foreground);
    // The button is the menu's parent because setMenu() does not take ownership.
    auto* menu = new QMenu(moreButton_);
    QAction* replace = menu->addAction(
        SymbolIcons::icon(u"arrow.triangle.2.circlepath", Theme::secondaryText()), tr("Replace Contents…"));
    connect(replace, &QAction::triggered, this, &ItemDetailView::replaceContents);
    // Kept in a member, unlike its neighbours, so that updateVersionControls() can hide it when
    // there is no history.
    discardAction_ = menu->addAction(SymbolIcons::icon(u"clock.badge.xmark", Theme::secondaryText()),
                                     tr("Discard History"));
    connect(discardAction_, &QAction::triggered, this, &ItemDetailView::discardHistory);
    menu->addSeparator();
    QAction* trash = menu->addAction(SymbolIcons::icon(u"trash", Theme::color(ThemeColor::destructive)),
                                     tr("Move to Trash"));
    connect(trash, &QAction::triggered, this, &ItemDetailView::confirmTrash);
    moreButton_->setMenu(menu);
    row->addWidget(moreButton_);

    auto* doneButton = headerButton(tr("Done"), QStringLiteral("xmark"), header);
    // accept() leads to done(), so this button also releases the preview.
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(doneButton);
    return header;
}

QWidget* ItemDetailView::makeTagsRow() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(box);
    SymbolIcons::setSymbol(icon, QStringLiteral("tag"), 16, ThemeColor::mutedForeground);
    row->addWidget(icon);
    tagField_ = new QLineEdit(item_.joinedTags(), box);
    // Framed: the row would not read as a place to type otherwise.
    tagField_->setFrame(true);
    tagField_->setPlaceholderText(tr("Tags (comma-separated)"));
    tagField_->setAccessibleName(tr("Tags"));
    row->addWidget(tagField_, 1);
    saveTagsButton_ = new ActionButton(tr("Save Tags"), ActionButton::Look::bordered, box);
    saveTagsButton_->setAutoDefault(false);
    row->addWidget(saveTagsButton_);
    // Compared with the record the sheet opened with, so the button stays enabled after a save.
    const auto updateButton = [this] {
        saveTagsButton_->setEnabled(tagField_->text() != item_.joinedTags());
    };
    connect(tagField_, &QLineEdit::textChanged, this, updateButton);
    // Return saves even while the button is disabled, that is, with the text unchanged.
    connect(tagField_, &QLineEdit::returnPressed, this, &ItemDetailView::saveTags);
    connect(saveTagsButton_, &QPushButton::clicked, this, &ItemDetailView::saveTags);
    // Sets the starting state: the field holds the joined tags as opened, so the button begins
    // disabled.
    updateButton();
    return box;
}

QString ItemDetailView::versionsTitle(qsizetype count) {
    return tr("%n Version(s)", nullptr, int(count));
}

// item_ is not updated after the sheet opens. The version controls and the history sheet need the
// versions as they are now, so they look the record up through the model.
VaultItem ItemDetailView::currentItem() const {
    return ItemRecord::current(model_, item_);
}

// Runs once at construction and again on each library change. With no versions both controls are
// hidden; with two, both show and the button's title carries the number 2.
void ItemDetailView::updateVersionControls() {
    const qsizetype versions = currentItem().versions.size();
    versionsButton_->setVisible(versions > 0);
    versionsButton_->setText(versionsTitle(versions));
    discardAction_->setVisible(versions > 0);
}

QWidget* ItemDetailView::previewWidget() const {
    return area_->currentWidget();
}

// Adds a page and brings it to the front; earlier pages, the spinner included, stay in the stack
// behind it. The state and the current page are set before the signal, so a listener already reads
// the new ones.
void ItemDetailView::setPreview(Preview preview, QWidget* widget) {
    preview_ = preview;
    area_->addWidget(widget);
    area_->setCurrentWidget(widget);
    Q_EMIT previewChanged();
}

// Picks one of three routes by kind: a scratch file for GenericPreview, text read through the
// model, or the whole contents in memory for PDFs and images. Each ends in a new page or the
// failure page, unless the sheet was released meanwhile.
void ItemDetailView::loadPreview() {
    const PreviewKind kind = PreviewKind::of(item_);
    if (kind == PreviewKind::quickLook) {
        // Bound to the model, not to the sheet: a copy that arrives after the sheet closed is deleted at once
        // rather than left in the clear.
        QPointer<ItemDetailView> self(this);
        // Captured apart from the sheet, because the callback still needs the model to delete the
        // copy when `self` is null.
        VaultViewModel* model = &model_;
        continueOnMainThread(model_.temporaryFile(item_), model,
                             [self, model](const QFuture<std::optional<QString>>& made) {
                                 // Stays empty when the future has no result or throws, which
                                 // leads to the failure page below.
                                 std::optional<QString> path;
                                 try {
                                     if (made.resultCount() > 0)
                                         path = made.result();
                                 } catch (...) {
                                 }
                                 // Both tests are needed: a closed dialog may still exist as an
                                 // object, with released_ set, or may already be destroyed, with
                                 // `self` null.
                                 if (!self || self->released_) {
                                     if (path)
                                         model->removePreviewCopy(*path);
                                     return;
                                 }
                                 if (path)
                                     self->showCopy(*path);
                                 else
                                     self->showFailure();
                             });
        return;
    }
    if (kind == PreviewKind::text) {
        // Bound to the sheet itself, unlike the scratch copy above: no file is handed over here,
        // so an answer that comes after closing has nothing to delete.
        continueOnMainThread(
            model_.previewText(item_), this,
            [this](QFuture<VaultViewModel::PreviewResult<VaultViewModel::PreviewedText>> read) {
                const auto result = read.result();
                if (released_)
                    return;
                // A failed read and a missing value both lead to the failure page. Otherwise the
                // text goes to the preview together with its `cut` flag.
                if (result.failed || !result.value)
                    showFailure();
                else
                    setPreview(Preview::text, new TextPreview(result.value->text, result.value->cut, area_));
            });
        return;
    }
    // Reached by the kinds the two branches above did not take. The bytes arrive in one piece, and
    // showContents() then tells a PDF from a picture.
    continueOnMainThread(model_.data(item_), this, [this](const QFuture<std::optional<QByteArray>>& read) {
        std::optional<QByteArray> contents;
        try {
            if (read.resultCount() > 0)
                contents = read.result();
        } catch (...) {
        }
        if (released_)
            return;
        if (contents)
            showContents(*contents);
        else
            showFailure();
    });
}

void ItemDetailView::showContents(const QByteArray& contents) {
    if (PreviewKind::of(item_) == PreviewKind::pdf) {
        auto* pdf = new PdfPreview(model_, {contents, {}}, area_);
        // The PDF page is shown straight away and may report a failure later; the failure page
        // then takes its place in front.
        connect(pdf, &PdfPreview::failed, this, &ItemDetailView::showFailure);
        setPreview(Preview::pdf, pdf);
        return;
    }
    // A second asynchronous step, so the sheet may close between reading the bytes and decoding
    // them; that is why released_ is tested again in the callback. The box limits the decoded
    // picture to the screen's pixels.
    continueOnMainThread(model_.previewImage({contents, {}}, ImagePreview::pictureBox(this)), this,
                         [this](QFuture<VaultViewModel::PreviewResult<QImage>> decoded) {
                             const VaultViewModel::PreviewResult<QImage> result = decoded.result();
                             if (released_)
                                 return;
                             // Bytes that are no picture leave the progress indicator up.
                             if (result.failed)
                                 showFailure();
                             else if (result.value)
                                 setPreview(Preview::image, new ImagePreview(*result.value, area_));
                         });
}

void ItemDetailView::showCopy(const QString& path) {
    // Recorded before the preview is built, since releasePreview() deletes only the path stored
    // here.
    scratchPath_ = path;
    setPreview(Preview::generic, new GenericPreview(model_, path, item_, area_));
}

void ItemDetailView::showFailure() {
    setPreview(Preview::failed, new ContentUnavailableView(QStringLiteral("exclamationmark.triangle"),
                                                           tr("Couldn't open this file"), area_));
}

// Called from done() and from the destructor; the first call does the work. The flag also tells
// answers still under way to drop their result. No path is stored for text, PDFs and images, nor
// for a copy still being made, which the callback in loadPreview() deletes itself.
void ItemDetailView::releasePreview() {
    if (released_)
        return;
    released_ = true;
    if (scratchPath_)
        model_.removePreviewCopy(*scratchPath_);
    scratchPath_.reset();
}

// accept(), reject() and closing the window all come through here. The copy is removed before the
// base class hides the dialog and emits its finished signal.
void ItemDetailView::done(int result) {
    releasePreview();
    QDialog::done(result);
}

void ItemDetailView::saveTags() {
    // The field was filled from the joined tags and is parsed whole, so tags left untouched are
    // handed over again with the new ones.
    model_.saveTags(item_.id, VaultItem::parseTags(tagField_->text()));
}

void ItemDetailView::exportItem() {
    const std::optional<QString> path = ItemPanels::chooseExportFile(this, item_.originalName);
    // Without a chosen path the model is not called; replaceContents() follows the same rule.
    if (path)
        model_.exportItem(item_.id, *path);
}

void ItemDetailView::replaceContents() {
    const std::optional<QString> path = ItemPanels::chooseReplacement(this, item_.originalName);
    if (path)
        model_.replaceContents(item_.id, *path);
}

void ItemDetailView::discardHistory() {
    if (!MessageBoxes::confirm(this, VersionHistorySheet::discardQuestion(), {}, tr("Discard"), true))
        return;
    // The version controls are not touched here; they follow when the model announces a library
    // change.
    model_.discardVersions(item_.id);
}

void ItemDetailView::confirmTrash() {
    if (!MessageBoxes::confirm(this, tr("Move “%1” to the Trash?").arg(item_.originalName), {},
                               tr("Move to Trash"), true))
        return;
    model_.moveToTrash({item_});
    // Closes the sheet without waiting for the model, and through done() also removes the scratch
    // copy. Declining the question leaves the sheet open.
    accept();
}

void ItemDetailView::showVersions() {
    // Takes the current record rather than item_, so versions added since the sheet opened are
    // listed too.
    auto* sheet = new VersionHistorySheet(model_, currentItem(), this);
    ModalSession::open(sheet);
}
