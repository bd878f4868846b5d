#pragma once

#include "LibraryFilter.h"

#include "Records/LibraryRecords.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// A request for a New Folder sheet; every request has an id of its own, so that asking twice for the same
// parent opens a new sheet each time.
struct NewFolderRequest {
    QUuid id = QUuid::createUuid();
    std::optional<QString> parent;
};

// The library browser's own state: what it shows, the search, the cursor, the multiple selection and one
// field per sheet or confirmation (shown exactly while its field is set). Each unlock starts a fresh one.
// Records held for a sheet are copies taken when it was asked for.
struct BrowserState {
    LibraryFilter filter = LibraryFilter::home();
    std::optional<VaultItem> selection; // the item whose detail sheet is open
    std::optional<VaultItem> renaming;  // the item whose rename sheet is open
    bool showSettings = false;
    std::optional<VaultItem> confirmingDelete; // the trashed item waiting for permanent deletion
    QString searchText;                        // never trimmed: blanks are a query
    bool dropTargeted = false;                 // a drag of files is over the window
    bool selectionMode = false;
    QSet<QString> selectedIDs; // empty whenever selectionMode is off
    bool confirmingBulkDelete = false;
    std::optional<VaultFolder> renamingFolder;
    bool sidebarVisible = true;
    bool showPhotoPicker = false;
    bool showCamera = false;
    std::optional<NewFolderRequest> creatingFolderIn;
    std::optional<VaultFolder> movingFolder;
    std::optional<VaultFolder> trashingFolder; // a folder with contents waiting for confirmation
    bool confirmingEmptyTrash = false;
    QList<VaultItem> movingItems; // the move-items sheet is open while this is not empty
    std::optional<QString> dropTargetFolderID;
    bool searchFocused = false;
    std::optional<QString> cursor; // the id of the folder or item under the keyboard cursor
    qsizetype gridColumns = 1;     // at least 1
    bool gridFocused = false;
};

// The grid's adaptive column: tiles at least this wide, with this spacing and this padding around the grid.
namespace GridMetrics {
constexpr double tileMinimumWidth = 132;
constexpr double spacing = 20;
constexpr double padding = 20;
} // namespace GridMetrics
