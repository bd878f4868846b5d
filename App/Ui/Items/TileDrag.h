#pragma once

#include <QStringList>

class QMimeData;

// What a dragged tile carries: the ids of its items or folders as plain text, one per line.
namespace TileDrag {

QMimeData* payload(const QStringList& ids);
// The ids a drop brings; empty when it carries no text.
QStringList ids(const QMimeData* data);

} // namespace TileDrag
