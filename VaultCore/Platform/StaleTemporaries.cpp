/*
 * Sweeps one folder, without descending into subfolders, for leftovers of interrupted writes. A
 * file goes only if its name, its type and its age all qualify.
 */
#include "StaleTemporaries.h"

#include "FileOps.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <time.h>

namespace StaleTemporaries {

bool isTemporaryName(const QString& fileName) {
    static const QRegularExpression hidden(QStringLiteral("^\\..+\\.(tmp|keep)-[0-9a-z]+$"));
    static const QRegularExpression blob(QStringLiteral("^[^.].*\\.vef\\.tmp$"));
    return hidden.match(fileName).hasMatch() || blob.match(fileName).hasMatch();
}

int remove(const QString& folder, std::chrono::seconds minimumAge) {
    const QDir dir(folder);
    const ::time_t now = ::time(nullptr);
    int removed = 0;
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!isTemporaryName(name))
            continue;
        const QString path = dir.filePath(name);
        struct stat st;
        // lstat does not follow symbolic links, so a link with a matching name is skipped,
        // whatever it points to.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // With a minimum of 60 seconds, a file aged 59 stays and one aged 60 goes.
        if (now - st.st_mtime < minimumAge.count())
            continue;
        if (FileOps::remove(path).ok())
            ++removed;
    }
    return removed;
}

} // namespace StaleTemporaries
