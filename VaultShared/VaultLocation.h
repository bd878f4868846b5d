#pragma once

#include <QString>

// Where the vault folder, the preview folder and the temporary backup-export folder lie. Every folder this
// gives is private to the user (mode 0700): created so, or tightened when it already exists; a preview or
// export folder that is a symbolic link, or belongs to someone else, is refused. Errors are the file
// system's own, thrown as std::system_error with the errno value and the path.
namespace VaultLocation {

// ~/.local/share/org.dovevar.Dovevar (the user's data folder as XDG_DATA_HOME names it), created if missing.
QString applicationSupportFolder();
// "preview.noindex" in the application folder, created if missing.
QString previewFolder();
// "PrimaryVault" in the application folder; the application folder is created, the vault folder is not.
QString primaryVaultFolder();
// "backup-export" in the user's cache folder for the application, created if missing. Not the shared /tmp:
// what passes through it is the user's own.
QString backupExportFolder();
// Removes everything in the backup-export folder, hidden entries too, and keeps the folder; never fails.
// Symbolic links are removed, never followed.
void purgeBackupExportFolder();

} // namespace VaultLocation
