#pragma once

#include <QString>
#include <QStringList>

class QMimeData;
class QWidget;

// What a dragged tile carries: the ids of its items or folders, one per line, under a type of our own, so
// that text dragged in from another program is never taken for ids.
namespace TileDrag {

// "application/x-dovevar-ids"
QString mimeType();
QMimeData* payload(const QStringList& ids);
// The ids a drop brings; empty when it carries none of ours.
QStringList ids(const QMimeData* data);
// Drags the ids out of `source` until the drag ends; nothing is taken out of the source.
void start(QWidget* source, const QStringList& ids);

} // namespace TileDrag
