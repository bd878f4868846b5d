#pragma once

#include "NameSheet.h"

#include "Records/LibraryRecords.h"

#include <functional>

// Asks for a folder's name under a heading and confirm label of the caller's ("New Folder" / "Create").
// The confirm button is disabled while the name is blank; a confirmed name, trimmed, goes to `onConfirm`
// and the sheet closes. The field has the keyboard focus when the sheet shows.
class FolderNameSheet : public NameSheet {
    Q_OBJECT
public:
    FolderNameSheet(const QString& title, const QString& confirmTitle, const QString& initialName,
                    std::function<void(const QString&)> onConfirm, QWidget* parent);

    // The rename sheet of a folder ("Rename Folder", "Save"): `onRename` runs only for a name that differs
    // from the folder's (exactly, letter case included); the sheet closes either way.
    static FolderNameSheet* forRename(const VaultFolder& folder, std::function<void(const QString&)> onRename,
                                      QWidget* parent);

protected:
    bool confirmed(const QString& trimmedName) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(const QString&)> onConfirm_;
};
