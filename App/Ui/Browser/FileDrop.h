#pragma once

#include <QStringList>

class QMimeData;

// What a drag from outside brings into the vault: its local files and folders. Web links, text and the ids of
// the browser's own drags bring nothing.
namespace FileDrop {

// True when the drag carries at least one local file or folder.
bool carriesFiles(const QMimeData* data);
// The local paths, in the drag's order; everything else is left out without a message.
QStringList localPaths(const QMimeData* data);
// The ids that one of the browser's own drags carries (TileDrag); empty for a drag that carries files: that
// is an import, not a move.
QStringList libraryIds(const QMimeData* data);

} // namespace FileDrop
