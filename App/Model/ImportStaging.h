#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The import staging folder "DovevarImport": where picked photographs and videos and camera photographs wait
// as plain files until the library has imported them. It holds plaintext, so it is the user's alone: under
// the user's cache folder (not the shared /tmp, and not the small runtime folder, since videos are large),
// mode 0700, owned by the user and no symbolic link. It is made again whenever it is missing.
//
// Each staged file sits in a folder of its own, so that two files of one name keep that name. A camera
// photograph exists nowhere else, so every staged file is owed to the vault from the moment it is staged:
// a small list beside the files ("owed.json", 0600, replaced atomically) names each one with the library
// folder it was meant for, until its import has finished or the user has thrown the vault away. What a lock
// or a failure left behind is thus imported at the next unlock, and a new launch removes only what is no
// longer owed.
//
// Safe to call from several threads at once.
namespace ImportStaging {

inline constexpr char16_t folderName[] = u"DovevarImport";

// The staging folder, made private first; none when it cannot be (another user's folder or a link in its
// place).
std::optional<QString> folder();
// Tests stage into a folder of their own; an empty path goes back to the real one. Returns the folder set
// before, for a fixture to put back.
QString setParentFolderForTesting(const QString& parent);

// Copies `source` into a new folder of its own in the staging folder, under the source's name, and records
// it as owed to the library folder `destination` (none: the top level). The file is readable by the user
// alone. None when the copy failed (nothing is left behind).
std::optional<QString> stageCopy(const QString& source, const std::optional<QString>& destination);
// The same for bytes to be stored under `name` (a camera photograph).
std::optional<QString> stageBytes(const QString& name, const QByteArray& bytes,
                                  const std::optional<QString>& destination);

// Whether `path` names a staged file: a file in a folder directly inside the staging folder, compared after
// the path is cleaned and the staging folder resolved, and never when it holds "..".
bool isStaged(const QString& path);

// A staged file that the vault does not hold yet, and the library folder it was meant for.
struct Owed {
    QString path;
    std::optional<QString> destination;
};
// Every owed file that is still there, oldest first.
QList<Owed> owed();

// The files of an import that has finished (the vault holds them): each goes with its folder and is owed no
// longer. Any other path is left alone, and failures are ignored.
void discardStagedImports(const QStringList& paths);
// At launch, when no import can be under way: removes everything in the staging folder that is no longer
// owed (files already in the vault whose removal was cut short, copies that never reached the list).
void removeSettled();
// Removes every staged file and the list: the user has thrown away the vault they were meant for.
void discardAll();

} // namespace ImportStaging
