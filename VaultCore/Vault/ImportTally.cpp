/*
 * Recurses through a folder tree, adding to one Count that the whole descent shares by reference.
 */
#include "ImportTally.h"

#include "Platform/FileOps.h"

#include "Platform/NativePath.h"

#include <sys/stat.h>

namespace {

void add(const QString& directory, ImportTally::Count& count) {
    for (const QString& name : FileOps::entryNames(directory)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = directory + QLatin1Char('/') + name;
        struct stat st;
        if (::lstat(NativePath::encode(path).constData(), &st) != 0) {
            ++count.entries; // the import tries it as a file
            continue;
        }
        // lstat describes the link itself, so without this skip a link would count as an entry.
        if (S_ISLNK(st.st_mode))
            continue;
        // A folder adds no entry itself: a.txt of 10 bytes and sub/b.txt of 5 give 2 entries, 15
        // bytes.
        if (S_ISDIR(st.st_mode)) {
            add(path, count);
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
