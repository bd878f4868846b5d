#pragma once

#include "Records/LibraryRecords.h"

#include "Sheet.h"

class QVBoxLayout;
class QWidget;
class VaultViewModel;

// The current content of one item and the earlier contents the vault kept each time it was replaced,
// newest first: each earlier one can be exported decrypted or made current again, and all of them can be
// discarded at once (after a confirmation). The lists follow the model's record of the item, so they show
// each change as soon as the library is refreshed; the sheet's own record names the item for the edits.
class VersionHistorySheet : public Sheet {
    Q_OBJECT
public:
    VersionHistorySheet(VaultViewModel& model, const VaultItem& item, QWidget* parent);

    // The model's record of the item (live or trashed), else the one given.
    VaultItem currentItem() const;
    // The earlier versions as listed: the most recently superseded first.
    QList<VaultItemVersion> earlierVersions() const;

    void exportVersion(const VaultItemVersion& version);
    void restore(const VaultItemVersion& version);
    // Asks first; closes the sheet whatever the answer of the vault.
    void confirmDiscard();

    // "notes.txt (2024-03-09)": the name, then the day the version was superseded (UTC).
    static QString exportName(const QString& originalName, const VaultItemVersion& version);
    static QString discardQuestion();

private:
    void rebuild();
    QWidget* makeRow(QWidget* list, const Timestamp& date, std::int64_t byteSize, QWidget* trailing);

    VaultViewModel& model_;
    const VaultItem item_;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* discardButton_ = nullptr;
};
