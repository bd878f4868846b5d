#pragma once

#include <QStringList>

class QMimeData;
class QWidget;

// What a dragged tile carries: the ids of its items or folders as plain text, one per line.
namespace TileDrag {

QMimeData* payload(const QStringList& ids);
// The ids a drop brings; empty when it carries no text.
QStringList ids(const QMimeData* data);
// Drags the ids out of `source` until the drag ends; nothing is taken out of the source.
void start(QWidget* source, const QStringList& ids);

} // namespace TileDrag
