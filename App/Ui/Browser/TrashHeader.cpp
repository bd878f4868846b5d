/*
 * Lays out a bar with a retention caption on the left and two buttons on the right, whose clicks
 * go straight to the browser. The caption is worked out in follow(), which the constructor calls
 * once; a later change of the configuration shows when follow() is called again.
 */
#include "TrashHeader.h"

#include "ActionButton.h"
#include "LibraryBrowser.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QHBoxLayout>

TrashHeader::TrashHeader(LibraryBrowser& browser, QWidget* parent)
    : ContentHeaderBar(6, parent), browser_(browser) {
    setObjectName(QStringLiteral("trash-header"));
    caption_ = new TextLabel(QString(), TextStyle::caption, ThemeColor::mutedForeground, this);
    caption_->setObjectName(QStringLiteral("trash-retention"));
    caption_->singleLine();
    row()->addWidget(caption_, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and so pushes the buttons to the right edge.
    row()->addStretch(1);
    putBackAll_ = new ActionButton(tr("Put Back All"), ActionButton::Look::bordered, this);
    putBackAll_->setObjectName(QStringLiteral("trash-put-back-all"));
    row()->addWidget(putBackAll_);
    emptyTrash_ = new ActionButton(tr("Empty Trash"), ActionButton::Look::bordered, this);
    emptyTrash_->setObjectName(QStringLiteral("trash-empty"));
    emptyTrash_->setTextTint(ThemeColor::destructive);
    row()->addWidget(emptyTrash_);
    // The lambda drops the checked flag that clicked() carries, so putBackAll() is called without
    // arguments.
    connect(putBackAll_, &QPushButton::clicked, &browser_, [browser = &browser_] { browser->putBackAll(); });
    connect(emptyTrash_, &QPushButton::clicked, &browser_, &LibraryBrowser::requestEmptyTrash);
    follow();
}

QString TrashHeader::retentionText(qint64 trashRetentionDays) {
    // Zero and negative values both mean no time limit.
    return trashRetentionDays > 0
               ? tr("Items are erased for good %1 days after you delete them.").arg(trashRetentionDays)
               : tr("Items stay here until you empty the Trash.");
}

void TrashHeader::follow() {
    caption_->setText(retentionText(browser_.model().configuration().trashRetentionDays));
}

QString TrashHeader::caption() const {
    return caption_->text();
}
