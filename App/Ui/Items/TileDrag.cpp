/*
 * Writes ids into a drag's MIME data as UTF-8 lines and reads them back at the drop, both sides
 * agreeing through mimeType().
 */
#include "TileDrag.h"

#include "ModalSession.h"

#include <QDrag>
#include <QMimeData>
#include <QWidget>

namespace TileDrag {

QString mimeType() {
    return QStringLiteral("application/x-dovevar-ids");
}

QMimeData* payload(const QStringList& ids) {
    auto* data = new QMimeData;
    data->setData(mimeType(), ids.join(u'\n').toUtf8());
    return data;
}

QStringList ids(const QMimeData* data) {
    if (!data || !data->hasFormat(mimeType()))
        return {};
    QStringList result;
    // Blank lines and surrounding spaces are dropped: "a", " b ", "" and "c" give a, b, c.
    for (const QString& line : QString::fromUtf8(data->data(mimeType())).split(u'\n', Qt::SkipEmptyParts)) {
        const QString id = line.trimmed();
        if (!id.isEmpty())
            result.append(id);
    }
    return result;
}

void start(QWidget* source, const QStringList& ids) {
    if (ids.isEmpty())
        return;
    auto* drag = new QDrag(source);
    // The drag takes ownership of the payload.
    drag->setMimeData(payload(ids));
    ModalSession::drag(drag, Qt::MoveAction);
}

} // namespace TileDrag
