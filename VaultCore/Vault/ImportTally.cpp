#include "ImportTally.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

void add(const QString& directory, ImportTally::Count& count) {
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        struct stat st;
        if (::lstat(QFile::encodeName(entry.filePath()).constData(), &st) != 0) {
            ++count.entries; // the import tries it as a file
            continue;
        }
        if (S_ISLNK(st.st_mode))
            continue;
        if (S_ISDIR(st.st_mode)) {
            add(entry.filePath(), count);
            continue;
        }
        ++count.entries;
        if (S_ISREG(st.st_mode))
            count.bytes += st.st_size;
    }
}

} // namespace

ImportTally::Count ImportTally::count(const QString& directory) {
    Count count;
    add(directory, count);
    return count;
}
