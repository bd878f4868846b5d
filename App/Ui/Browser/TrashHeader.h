#pragma once

#include "ContentHeaderBar.h"

class ActionButton;
class LibraryBrowser;
class TextLabel;

// The row above the Trash while it holds items: how long deleted items are kept, "Put Back All" and
// "Empty Trash".
class TrashHeader : public ContentHeaderBar {
    Q_OBJECT
public:
    explicit TrashHeader(LibraryBrowser& browser, QWidget* parent = nullptr);

    // Follows the configuration's retention.
    void follow();
    QString caption() const;
    static QString retentionText(qint64 trashRetentionDays);

    ActionButton* putBackAllButton() const { return putBackAll_; }
    ActionButton* emptyTrashButton() const { return emptyTrash_; }

private:
    LibraryBrowser& browser_;
    TextLabel* caption_;
    ActionButton* putBackAll_;
    ActionButton* emptyTrash_;
};
