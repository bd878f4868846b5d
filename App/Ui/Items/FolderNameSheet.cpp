/*
 * Adds to NameSheet the rule that a blank name cannot be confirmed: the button follows the field's
 * text, and confirmed() checks again before handing the name on. forRename() builds the same sheet
 * with a callback that drops an unchanged name.
 */
#include "FolderNameSheet.h"

#include "ActionButton.h"

#include <QLineEdit>

FolderNameSheet::FolderNameSheet(const QString& title, const QString& confirmTitle,
                                 const QString& initialName, std::function<void(const QString&)> onConfirm,
                                 QWidget* parent)
    : NameSheet(title, confirmTitle, initialName, parent), onConfirm_(std::move(onConfirm)) {
    field()->setObjectName(QStringLiteral("folder-name-field"));
    confirmButton()->setObjectName(QStringLiteral("folder-name-confirm"));
    const auto update = [this] { confirmButton()->setEnabled(!trimmedName().isEmpty()); };
    connect(field(), &QLineEdit::textChanged, this, update);
    // textChanged reports later edits only, so this call sets the button for the initial name; a
    // blank one starts disabled.
    update();
}

FolderNameSheet* FolderNameSheet::forRename(const VaultFolder& folder,
                                            std::function<void(const QString&)> onRename, QWidget* parent) {
    // The current name is copied into the callback, because `folder` is a reference that may be
    // gone when the user confirms.
    return new FolderNameSheet(
        tr("Rename Folder"), tr("Save"), folder.name,
        [current = folder.name, onRename = std::move(onRename)](const QString& name) {
            if (name != current && onRename)
                onRename(name);
        },
        parent);
}

bool FolderNameSheet::confirmed(const QString& trimmedName) {
    // Return with a blank name does nothing, as the disabled button does.
    if (trimmedName.isEmpty())
        return false;
    if (onConfirm_)
        onConfirm_(trimmedName);
    return true;
}

void FolderNameSheet::showEvent(QShowEvent* event) {
    NameSheet::showEvent(event);
    field()->setFocus();
}
