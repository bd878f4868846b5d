/*
 * Gives NameSheet its wording and starting name; an empty name or an unset callback skips the call
 * but still returns true.
 */
#include "RenameSheet.h"

RenameSheet::RenameSheet(const VaultItem& item, std::function<void(const QString&)> onRename, QWidget* parent)
    : NameSheet(tr("Rename"), tr("Save"), item.originalName, parent), onRename_(std::move(onRename)) {}

bool RenameSheet::confirmed(const QString& trimmedName) {
    if (!trimmedName.isEmpty() && onRename_)
        onRename_(trimmedName);
    return true;
}
