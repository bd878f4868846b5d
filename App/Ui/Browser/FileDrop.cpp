#include "FileDrop.h"

#include "TileDrag.h"

#include "Platform/NativePath.h"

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
    // The path's bytes come from the URL itself, so that a name that is not UTF-8 still opens.
    for (const QUrl& url : data->urls())
        if (const QString path = NativePath::fromUrl(url); !path.isEmpty())
            paths.append(path);
    return paths;
}

QStringList libraryIds(const QMimeData* data) {
    return carriesFiles(data) ? QStringList() : TileDrag::ids(data);
}

} // namespace FileDrop
