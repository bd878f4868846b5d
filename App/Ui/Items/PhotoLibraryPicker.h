#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// Brings photographs and videos in from the user's Pictures and Videos folders: the desktop's file dialog,
// opened on Pictures, chooses any number of them, each is copied into the import staging folder on a worker
// thread (owed to the library folder `destination`, so that a lock meanwhile loses none), and `onPicked` gets
// the staged copies once, on the main thread, after the last copy. A cancelled dialog, or copies that all
// failed, call nothing. The caller imports the copies and then hands them to
// ImportStaging::discardStagedImports().
namespace PhotoLibraryPicker {

using Picked = std::function<void(const QStringList& stagedPaths)>;

// Shows the dialog over `parent`; `onPicked` runs only while `parent` lives, and the copies wait, owed, for
// the next unlock otherwise.
void pick(QWidget* parent, const std::optional<QString>& destination, Picked onPicked);
// The copying half, for paths already chosen: `onPicked` runs only while `context` lives; once it is gone the
// copies wait, owed, for the next unlock. The staged list is in the order the copies finished.
void stage(const QStringList& chosen, const std::optional<QString>& destination, QObject* context,
           Picked onPicked);

// The folders the dialog offers, Pictures first, and the name filter it applies.
QStringList mediaFolders();
QStringList nameFilters();

} // namespace PhotoLibraryPicker
