#include "FileDrop.h"

#include "TileDrag.h"

#include <QMimeData>
#include <QUrl>

namespace FileDrop {

bool carriesFiles(const QMimeData* data) {
    return !localPaths(data).isEmpty();
}

QStringList localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

QStringList libraryIds(const QMimeData* data) {
    return carriesFiles(data) ? QStringList() : TileDrag::ids(data);
}

} // namespace FileDrop
