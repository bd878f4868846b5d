#include "TileDrag.h"

#include <QMimeData>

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

} // namespace TileDrag
