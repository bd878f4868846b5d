/*
 * Judges whether a folder may be removed after its import, by counting what is on disk and
 * comparing that with what the transfer reported. walk() tallies a tree recursively into one
 * Survey, and mayRemove() agrees only if the counts match and nothing was skipped.
 */
#include "ImportSourceFolder.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace ImportSourceFolder {

namespace {

void walk(const QByteArray& directory, Survey& survey) {
    DIR* listing = ::opendir(directory.constData());
    if (!listing) {
        // An unreadable folder counts as skipped content, which rules out removal.
        survey.holdsSkippedEntries = true;
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (name.startsWith('.')) {
            survey.holdsSkippedEntries = true;
            continue;
        }
        const QByteArray path = directory + '/' + name;
        struct stat st;
        // lstat() does not follow links, so a linked folder is never walked into.
        if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode) ||
            (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
            survey.holdsSkippedEntries = true;
        } else if (S_ISDIR(st.st_mode)) {
            ++survey.folders;
            walk(path, survey);
        } else {
            ++survey.files;
        }
    }
    ::closedir(listing);
}

} // namespace

Survey survey(const QString& path) {
    Survey result;
    // The top folder counts itself, so one with two subfolders gives 3.
    result.folders = 1;
    walk(QFile::encodeName(path), result);
    return result;
}

bool mayRemove(const QString& path, const Vault::TransferSummary& summary) {
    // Without its trailing slash, so that a link to a folder is seen as the link it is.
    const QString folder = QDir::cleanPath(path);
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const Survey found = survey(folder);
    // Duplicates are still on disk: 5 files found match 4 imported and 1 duplicate.
    return summary.failures == 0 && !found.holdsSkippedEntries && found.folders == summary.folders &&
           found.files == summary.files + summary.duplicates;
}

} // namespace ImportSourceFolder
