/*
 * Lists an item's current content and its earlier versions between a fixed header and footer, and
 * sends export, restore and discard requests to the model. The constructor builds the frame once,
 * and rebuild() replaces the middle part at the start and at each libraryChanged, reading the
 * record afresh from the model. The actions do not touch the list themselves; it changes when the
 * model signals. Each action checks that the vault is open before it asks the model for anything,
 * since the sheet can still be up after the vault has closed.
 */
#include "VersionHistorySheet.h"

#include "ContentUnavailableView.h"
#include "ItemPanels.h"
#include "ItemRecord.h"

#include "ActionButton.h"
#include "DisplayTexts.h"
#include "FileDialogs.h"
#include "Futures.h"
#include "MessageBoxes.h"
#include "TextLabel.h"
#include "Theme.h"
#include "VaultViewModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

TextLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new TextLabel(text, TextStyle::caption, ThemeColor::mutedForeground, parent);
    label->weight(QFont::DemiBold);
    return label;
}

} // namespace

VersionHistorySheet::VersionHistorySheet(VaultViewModel& model, const VaultItem& item, QWidget* parent)
    : Sheet(520, parent), model_(model), item_(item) {
    setWindowTitle(tr("Version History"));

    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new TextLabel(tr("Version History"), TextStyle::headline, ThemeColor::foreground, this);
    title->weight(QFont::DemiBold);
    titles->addWidget(title);
    titles->addWidget(
        new TextLabel(item_.originalName, TextStyle::caption, ThemeColor::mutedForeground, this));
    header->addLayout(titles, 1);
    auto* done = new ActionButton(tr("Done"), ActionButton::Look::bordered, this);
    // Return closes the sheet unless a focused button takes the key itself.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done, 0, Qt::AlignTop);
    stack->addLayout(header);
    stack->addWidget(ItemRecord::divider(this));

    // Holds the place between the two dividers where rebuild() puts the list or the empty notice.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(body_);
    stack->addWidget(ItemRecord::divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addWidget(new TextLabel(tr("Replacing a file keeps its previous contents here."),
                                    TextStyle::caption, ThemeColor::mutedForeground, this),
                      1);
    auto* discard = new ActionButton(tr("Discard History"), ActionButton::Look::bordered, this);
    discard->setTextTint(ThemeColor::destructive);
    // An auto-default button would become the dialog's default on gaining focus; this keeps Done
    // in that role.
    discard->setAutoDefault(false);
    connect(discard, &QPushButton::clicked, this, &VersionHistorySheet::confirmDiscard);
    footer->addWidget(discard);
    discardButton_ = discard;
    stack->addLayout(footer);

    connect(&model_, &VaultViewModel::libraryChanged, this, &VersionHistorySheet::rebuild);
    // The first fill comes last, as rebuild() uses both body_ and discardButton_.
    rebuild();
}

VaultItem VersionHistorySheet::currentItem() const {
    return ItemRecord::current(model_, item_);
}

QList<VaultItemVersion> VersionHistorySheet::earlierVersions() const {
    QList<VaultItemVersion> versions = currentItem().versions;
    // Reverses a copy, leaving the record in its own order: v1, v2, v3 is listed as v3, v2, v1.
    std::reverse(versions.begin(), versions.end());
    return versions;
}

QString VersionHistorySheet::exportName(const QString& originalName, const VaultItemVersion& version) {
    // The name is put together first and then passed through proposedFileName() whole, so the date
    // suffix is covered by it too.
    return ItemPanels::proposedFileName(originalName + QStringLiteral(" (") +
                                        DisplayTexts::isoDay(version.supersededAt.toDateTime()) +
                                        QStringLiteral(")"));
}

QString VersionHistorySheet::discardQuestion() {
    return tr("Permanently discard all earlier versions of this file?");
}

QWidget* VersionHistorySheet::makeRow(QWidget* list, const Timestamp& date, std::int64_t byteSize,
                                      QWidget* trailing) {
    auto* row = new QWidget(list);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 6, 16, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* when = new TextLabel(DisplayTexts::listDate(date.toDateTime()), TextStyle::subheadline,
                               ThemeColor::foreground, row);
    when->weight(QFont::Medium);
    texts->addWidget(when);
    texts->addWidget(new TextLabel(DisplayTexts::byteCount(byteSize), TextStyle::caption,
                                   ThemeColor::mutedForeground, row));
    line->addLayout(texts, 1);
    // Callers may create `trailing` without a parent; the row adopts it here, so it is deleted
    // along with the row.
    trailing->setParent(row);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

void VersionHistorySheet::rebuild() {
    // Deleting the old widget takes it out of body_ together with its rows, buttons and their
    // connections. The pointer is null on the first call, which delete accepts, and both branches
    // below set it again.
    delete content_;
    const VaultItem current = currentItem();
    const QList<VaultItemVersion> earlier = earlierVersions();
    // With no earlier versions there is nothing to discard, so the button goes away until a later
    // rebuild finds some.
    discardButton_->setVisible(!earlier.isEmpty());
    if (earlier.isEmpty()) {
        content_ = new ContentUnavailableView(QStringLiteral("clock"), tr("No earlier versions yet"), this);
        content_->setFixedHeight(180);
        body_->addWidget(content_);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFixedHeight(300);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the width of the scroll area, so that the trailing buttons sit at its
    // right edge.
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(0);
    auto* currentTitle = sectionTitle(tr("Current"), list);
    currentTitle->setContentsMargins(16, 4, 16, 4);
    rows->addWidget(currentTitle);
    // The current content is dated by its modification, whereas the rows under "Earlier" show when
    // each version was replaced.
    rows->addWidget(makeRow(list, current.modifiedAt, current.byteSize,
                            new TextLabel(tr("Current"), TextStyle::caption, ThemeColor::mutedForeground)));
    auto* earlierTitle = sectionTitle(tr("Earlier"), list);
    earlierTitle->setContentsMargins(16, 12, 16, 4);
    rows->addWidget(earlierTitle);
    for (const VaultItemVersion& version : earlier) {
        auto* buttons = new QWidget;
        auto* pair = new QHBoxLayout(buttons);
        pair->setContentsMargins(0, 0, 0, 0);
        auto* exportButton = new ActionButton(tr("Export…"), ActionButton::Look::bordered, buttons);
        exportButton->setAutoDefault(false);
        // The version is captured by value, because `earlier` ends with this call and the click
        // comes later.
        connect(exportButton, &QPushButton::clicked, this, [this, version] { exportVersion(version); });
        pair->addWidget(exportButton);
        auto* restoreButton = new ActionButton(tr("Restore"), ActionButton::Look::prominent, buttons);
        restoreButton->setAutoDefault(false);
        connect(restoreButton, &QPushButton::clicked, this, [this, version] { restore(version); });
        pair->addWidget(restoreButton);
        rows->addWidget(makeRow(list, version.supersededAt, version.byteSize, buttons));
    }
    // Takes up the spare height, so that a few rows stay at the top of the fixed 300 instead of
    // spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    content_ = scroll;
    body_->addWidget(content_);
}

void VersionHistorySheet::exportVersion(const VaultItemVersion& version) {
    if (!model_.isVaultOpen())
        return;
    // Decrypted first, as a version that cannot be read needs no destination.
    continueOnMainThread(model_.versionContents(version), this,
                         [this, version](const QFuture<std::optional<QByteArray>>& read) {
                             std::optional<QByteArray> contents;
                             try {
                                 // A future without a result, one that rethrows its exception from
                                 // result() and one holding nullopt all leave `contents` empty,
                                 // and the export then ends without a dialog.
                                 if (read.resultCount() > 0)
                                     contents = read.result();
                             } catch (...) {
                             }
                             if (!contents)
                                 return;
                             const std::optional<QString> path = FileDialogs::saveFileName(
                                 this,
                                 tr("Exporting decrypts this earlier version to the location you choose."),
                                 exportName(item_.originalName, version));
                             // No path means the dialog gave no destination, and the decrypted
                             // bytes are dropped unwritten.
                             if (path)
                                 model_.writeExportedFile(*contents, *path);
                         });
}

void VersionHistorySheet::restore(const VaultItemVersion& version) {
    if (!model_.isVaultOpen())
        return;
    // Only the id of the sheet's own record is used, so it does not matter that the rest of that
    // record may be out of date.
    model_.restoreVersion(item_.id, version);
}

void VersionHistorySheet::confirmDiscard() {
    // Without a yes the sheet stays open and nothing is discarded.
    if (!MessageBoxes::confirm(this, discardQuestion(), {}, tr("Discard"), true))
        return;
    // Checked after the question, as the vault may have closed while it was on screen; the sheet
    // then just closes.
    if (!model_.isVaultOpen()) {
        accept();
        return;
    }
    // The result is ignored, and the sheet closes only once the request has finished.
    Futures::whenDone(model_.discardVersions(item_.id), this, [this](bool) { accept(); });
}
