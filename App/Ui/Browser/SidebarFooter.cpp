/*
 * Shows the vault's totals in stacked labels below the sidebar. One refresh rewrites all of them
 * from the model, at construction and after each of the two model signals it listens to, so no
 * label depends on which signal came. The static line functions build the texts from plain numbers
 * and need no widget.
 */
#include "SidebarFooter.h"

#include "DisplayTexts.h"
#include "ProgressSpinner.h"
#include "Theme.h"
#include "VaultViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// Plain text format keeps QLabel from guessing that a text is rich text.
QLabel* footerLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(Theme::font(TextStyle::caption));
    label->setTextFormat(Qt::PlainText);
    Theme::setTextColor(label, ThemeColor::mutedForeground);
    return label;
}

} // namespace

SidebarFooter::SidebarFooter(VaultViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("library-sidebar-footer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    files_ = footerLabel(this);
    files_->setObjectName(QStringLiteral("sidebar-footer-files"));
    storage_ = footerLabel(this);
    storage_->setObjectName(QStringLiteral("sidebar-footer-storage"));
    indexingRow_ = new QWidget(this);
    // The tooltip sits on the row, so it also appears over the spinner and the label inside it.
    indexingRow_->setToolTip(indexingHelp());
    auto* row = new QHBoxLayout(indexingRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    spinner_ = new ProgressSpinner(12, indexingRow_);
    indexing_ = footerLabel(indexingRow_);
    indexing_->setObjectName(QStringLiteral("sidebar-footer-indexing"));
    row->addWidget(spinner_);
    row->addWidget(indexing_);
    row->addStretch(1);
    layout->addWidget(files_);
    layout->addWidget(storage_);
    layout->addWidget(indexingRow_);
    // Needs the labels and the row above to exist, since it writes to them all.
    refresh();
    connect(&model_, &VaultViewModel::libraryChanged, this, &SidebarFooter::refresh);
    connect(&model_, &VaultViewModel::contentIndexBacklogChanged, this, &SidebarFooter::refresh);
}

QString SidebarFooter::filesLine(std::int64_t files, std::int64_t bytes) {
    //: The vault's file count and size in the sidebar: "12 files · 3.4 MB".
    return tr("%n file(s) \u00B7 %1", nullptr, int(files)).arg(DisplayTexts::byteCount(bytes));
}

// With 0 bytes in versions the result is the Trash part alone, without a separator. refresh treats
// an empty result as the sign to hide the label.
QString SidebarFooter::storageLine(std::int64_t trashedBytes, std::int64_t versionBytes) {
    QStringList parts;
    if (trashedBytes > 0)
        parts.append(tr("%1 in Trash").arg(DisplayTexts::byteCount(trashedBytes)));
    if (versionBytes > 0)
        parts.append(tr("%1 in versions").arg(DisplayTexts::byteCount(versionBytes)));
    return parts.join(separator);
}

QString SidebarFooter::indexingLine(std::int64_t backlog) {
    return tr("Indexing %1…").arg(backlog);
}

QString SidebarFooter::indexingHelp() {
    return tr("Reading file contents so search can look inside them.");
}

// Without an open vault the files line shows 0 and the storage line is empty. The library is
// dereferenced before that choice takes effect, so the model must supply a snapshot in either
// case.
void SidebarFooter::refresh() {
    const bool open = model_.isVaultOpen();
    const LibrarySnapshot& library = *model_.library();
    files_->setText(filesLine(open ? library.items.size() : 0, open ? library.liveBytes : 0));
    const QString storage = open ? storageLine(library.trashedBytes, library.versionBytes) : QString();
    storage_->setText(storage);
    // A hidden widget takes no room in the layout, so the footer shrinks to the lines that have
    // something to say.
    storage_->setVisible(!storage.isEmpty());
    const std::int64_t backlog = model_.contentIndexBacklog();
    indexing_->setText(indexingLine(backlog));
    indexingRow_->setVisible(backlog > 0);
}

// Draws the rule that parts the footer from the list. The layout's top margin of 8 keeps the
// labels clear of it.
void SidebarFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), Theme::color(ThemeColor::border));
}
