/*
 * Finds the present record of an item by its id and makes the thin line that sheets use between
 * their parts.
 */
#include "ItemRecord.h"

#include "Theme.h"
#include "VaultViewModel.h"

#include <QWidget>

namespace ItemRecord {

// Live items are asked first, then the trash is searched one by one. The answer is a copy, so it
// does not follow later changes of the model; call again for a newer one.
VaultItem current(const VaultViewModel& model, const VaultItem& opened) {
    if (std::optional<VaultItem> live = model.item(opened.id))
        return *live;
    for (const VaultItem& trashed : model.trashedItems())
        if (trashed.id == opened.id)
            return trashed;
    return opened;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    Theme::setBackgroundColor(line, ThemeColor::border);
    return line;
}

} // namespace ItemRecord
