#pragma once

#include <QString>

#include <optional>

class QWidget;

// The file panels of the actions on one item or folder, shared by the detail sheet and the browser's menus
// so that both ask in the same words. Each answers the chosen path, or nothing when the panel was cancelled.
namespace ItemPanels {

// The file name an export panel proposes for a stored name: its safe form, as the folder export writes it
// (a stored name comes from outside and may hold "/" or "..").
QString proposedFileName(const QString& storedName);
// Where to write a decrypted copy of the item; the name field proposes its original name's safe form.
std::optional<QString> chooseExportFile(QWidget* parent, const QString& originalName);
// The file whose contents replace the item's (the current contents are kept as an earlier version).
std::optional<QString> chooseReplacement(QWidget* parent, const QString& originalName);
// The folder to write a decrypted copy of the folder named `folderName` into.
std::optional<QString> chooseFolderExportLocation(QWidget* parent, const QString& folderName);

} // namespace ItemPanels
