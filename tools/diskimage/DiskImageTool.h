#pragma once

#include <QStringList>

// The disk-image tool: keeps an encrypted volume as a gocryptfs folder and mounts it through FUSE. It accepts
// exactly three command lines, the same the engine's disk-image manager writes:
//   create -type SPARSEBUNDLE -fs APFS -encryption AES-256 -stdinpass -volname NAME -size SIZE IMAGE
//   attach -stdinpass -nobrowse -owners on -mountpoint FOLDER IMAGE
//   detach FOLDER [-force]
// create and attach read the passphrase, one line, from standard input. attach prints the device on its first
// output line ("major:minor", a tab, "gocryptfs", a tab, the mount point). Failures are reported on standard
// error with status 1, command lines it does not accept with status 2.
namespace DiskImageTool {

int run(const QStringList& arguments);

} // namespace DiskImageTool
