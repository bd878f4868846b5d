#pragma once

#include <Qt>

// The roles through which a library grid hands its rows to ItemCellDelegate. A row is an item tile when
// `item` holds a record, a folder tile when `folder` holds one; the delegate reads nothing else, so a model
// needs to answer only these (and may leave the flags out, which reads as false). The records are lent, not
// copied: the model keeps them alive, unchanged, as long as the row shows them.
namespace ItemRoles {

enum Role {
    item = Qt::UserRole + 0x100, // const VaultItem* (QVariant::fromValue)
    folder,                      // const VaultFolder*
    folderItemCount,             // qint64: live items in the folder and its subfolders
    isSelected,                  // bool: the row is in the grid's selection
    selectionMode,               // bool: the grid is in multiple-selection mode (item tiles show badges)
    isCursor,                    // bool: the grid's keyboard cursor is on the row
    isDropTarget,                // bool: an acceptable drag hovers over this folder tile
};

} // namespace ItemRoles
