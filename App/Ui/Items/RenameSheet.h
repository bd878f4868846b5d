#pragma once

#include "NameSheet.h"

#include "Records/LibraryRecords.h"

#include <functional>

// Asks for an item's new name, starting from its current one. Save hands a name that is not blank after
// trimming to `onRename` and closes in every case; Cancel closes without calling it. Whether the name is
// acceptable is the vault's to say, through the model's error text.
class RenameSheet : public NameSheet {
    Q_OBJECT
public:
    RenameSheet(const VaultItem& item, std::function<void(const QString&)> onRename, QWidget* parent);

protected:
    bool confirmed(const QString& trimmedName) override;

private:
    std::function<void(const QString&)> onRename_;
};
