/*
 * Builds a list of destinations and reports the one chosen when the user confirms. Each row
 * carries its folder id as item data, which chosen() reads back, so neither the label nor the row
 * number has to be mapped to a folder. A double click on a row and the Move button take the same
 * path: read the choice, call the callback, close.
 */
#include "MoveToFolderSheet.h"

#include "ActionButton.h"
#include "SymbolIcons.h"
#include "TextLabel.h"
#include "Theme.h"

#include <QCollator>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Holds the folder id of a row; an invalid QVariant marks Home.
constexpr int folderIdRole = Qt::UserRole + 1;

} // namespace

MoveToFolderSheet::MoveToFolderSheet(qsizetype itemCount, const QList<VaultFolder>& folders,
                                     const PathFor& pathFor, OnMove onMove, QWidget* parent)
    : Sheet(380, parent), onMove_(std::move(onMove)) {
    setObjectName(QStringLiteral("move-to-folder-sheet"));
    setWindowTitle(title(itemCount));
    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    auto* heading = new TextLabel(title(itemCount), TextStyle::headline, ThemeColor::foreground, this);
    heading->weight(QFont::DemiBold);
    stack->addWidget(heading);

    struct Destination {
        QString label;
        QString id;
    };
    // Labels are worked out once, before sorting, so that comparing two rows does not call pathFor
    // again. Without a pathFor the plain folder name serves as label.
    std::vector<Destination> sorted;
    sorted.reserve(std::size_t(folders.size()));
    for (const VaultFolder& folder : folders)
        sorted.push_back({pathFor ? pathFor(folder.id) : folder.name, folder.id});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Labels that compare equal, such as two folders of the same name, keep the order in which
    // they were given.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Destination& a, const Destination& b) {
        return collator.compare(a.label, b.label) < 0;
    });

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("move-destinations"));
    list_->setAccessibleName(tr("Destination"));
    list_->setFixedHeight(260);
    list_->setUniformItemSizes(true);
    list_->setSpacing(3);
    list_->setIconSize(QSize(16, 16));
    const QColor symbolTint = Theme::color(ThemeColor::mutedForeground);
    auto* home = new QListWidgetItem(SymbolIcons::icon(u"house", symbolTint), tr("Home"), list_);
    // Must stay an invalid QVariant: an empty string would be valid, and chosen() would then
    // report a folder with an empty id.
    home->setData(folderIdRole, QVariant());
    const QIcon folderIcon = SymbolIcons::icon(u"folder", symbolTint);
    for (const Destination& destination : sorted) {
        auto* row = new QListWidgetItem(folderIcon, destination.label, list_);
        row->setData(folderIdRole, destination.id);
    }
    // Row 0 is Home and exists even when no folders were given, so the sheet opens with a choice
    // made.
    list_->setCurrentRow(0);
    stack->addWidget(list_);

    move_ = addButtonRow(stack, tr("Move"));
    move_->setObjectName(QStringLiteral("move-confirm"));
    connect(move_, &QPushButton::clicked, this, [this] {
        // The choice is read and handed over before accept() closes the sheet.
        const std::optional<QString> destination = chosen();
        if (onMove_)
            onMove_(destination);
        accept();
    });
    // Going through the button's click means a double click does nothing while the button is
    // disabled.
    connect(list_, &QListWidget::itemDoubleClicked, move_, &QPushButton::click);
}

QString MoveToFolderSheet::title(qsizetype itemCount) {
    return tr("Move %n item(s) to…", nullptr, int(itemCount));
}

QStringList MoveToFolderSheet::labels() const {
    QStringList labels;
    for (int row = 0; row < list_->count(); ++row)
        labels.append(list_->item(row)->text());
    return labels;
}

// No current row reads the same as Home: both give an invalid QVariant and so no id.
std::optional<QString> MoveToFolderSheet::chosen() const {
    const QListWidgetItem* row = list_->currentItem();
    const QVariant id = row ? row->data(folderIdRole) : QVariant();
    if (!id.isValid())
        return std::nullopt;
    return id.toString();
}
