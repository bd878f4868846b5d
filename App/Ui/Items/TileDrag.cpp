#include "TileDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QWidget>

namespace TileDrag {

QMimeData* payload(const QStringList& ids) {
    auto* data = new QMimeData;
    data->setText(ids.join(u'\n'));
    return data;
}

QStringList ids(const QMimeData* data) {
    if (!data || !data->hasText())
        return {};
    QStringList result;
    for (const QString& line : data->text().split(u'\n', Qt::SkipEmptyParts)) {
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
    drag->setMimeData(payload(ids));
    drag->exec(Qt::MoveAction);
}

} // namespace TileDrag
