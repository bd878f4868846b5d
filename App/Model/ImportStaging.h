#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The import staging folder "DovevarImport": where picked photographs and videos and camera photographs wait
// as plain files until the library has imported them. It holds plaintext, so it is the user's alone: under
// the user's cache folder (not the shared /tmp, and not the small runtime folder, since videos are large),
// mode 0700, owned by the user and no symbolic link. It is made again whenever it is missing.
//
// Safe to call from several threads at once.
namespace ImportStaging {

inline constexpr char16_t folderName[] = u"DovevarImport";

// The staging folder, made private first; none when it cannot be (another user's folder or a link in its
// place).
std::optional<QString> folder();
// Tests stage into a folder of their own; an empty path goes back to the real one.
void setParentFolderForTesting(const QString& parent);

// Copies `source` into the staging folder under its own name, or, when a staged file has that name already,
// under "name 2.ext", "name 3.ext"...: two sources of one name never overwrite each other. Each staged file
// is created exclusively and readable by the user alone. None when the copy failed (nothing is left behind).
std::optional<QString> stageCopy(const QString& source);
// The same for bytes to be stored under `name` (a camera photograph).
std::optional<QString> stageBytes(const QString& name, const QByteArray& bytes);

// Whether `path` names a file directly inside the staging folder: compared after the path is cleaned and its
// folder resolved, and never when it holds "..".
bool isStaged(const QString& path);
// Deletes the staged files of an import that has finished; any other path is left alone, and failures are
// ignored.
void discardStagedImports(const QStringList& paths);
// Deletes everything in the staging folder. At launch no import can still need a file there, and a camera
// photograph left by a run that ended early must not stay in the clear.
void empty();

} // namespace ImportStaging
