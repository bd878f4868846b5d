/*
 * Keeps plain files on disk while they wait for import, with a JSON list that says where each
 * belongs. stageCopy() and stageBytes() hand a writer to stageNew(), which fills a new folder and
 * then lists the file. owed() turns the list back into paths, discardStagedImports() takes
 * finished ones off, and removeSettled() sweeps what the list does not name. The list is read and
 * written under listLock(), while copying runs outside it, so a long copy holds up no other
 * thread's list work.
 */
#include "ImportStaging.h"

#include "Platform/AppIdentifier.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Platform/PrivateFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <sys/stat.h>

namespace ImportStaging {

namespace {

// Lies directly in the staging folder, one level above the staged files, so isStaged() does not
// take it for one of them.
const QString listName = QStringLiteral("owed.json");

// One entry of the list: the staged file relative to the staging folder ("<folder>/<name>").
struct Entry {
    QString file;
    std::optional<QString> destination;
};

QMutex& testParentLock() {
    static QMutex lock;
    return lock;
}

QString& testParent() {
    static QString parent;
    return parent;
}

// Every change of the list is a read, a change and an atomic replace under this lock.
QMutex& listLock() {
    static QMutex lock;
    return lock;
}

// Works out the path and creates nothing; folder() does that.
QString stagingPath() {
    {
        const QMutexLocker locker(&testParentLock());
        if (!testParent().isEmpty())
            return QDir(testParent()).filePath(QString::fromUtf16(folderName));
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(cache).filePath(appIdentifier() + u'/' + QString::fromUtf16(folderName));
}

// The entry of a staged path, relative to the staging folder; none for any other path.
std::optional<QString> relativeFile(const QString& path) {
    // Once this has passed, the last two parts of the path are the file's folder and its name:
    // "<staging>/ab12/cat.jpg" gives "ab12/cat.jpg".
    if (!isStaged(path))
        return std::nullopt;
    const QFileInfo file(QDir::cleanPath(path));
    return QFileInfo(file.path()).fileName() + u'/' + file.fileName();
}

// The staged files as the folder holds them, each owed to the top level: what the list says when it cannot
// be read, so that a damaged list loses no photograph.
QList<Entry> survey(const QString& staging) {
    QList<Entry> entries;
    const QDir dir(staging);
    // QDir::Time sorts the newest first, so Reversed is what gives the oldest-first order of
    // owed().
    for (const QString& folder :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Time | QDir::Reversed)) {
        const QDir held(dir.filePath(folder));
        for (const QString& name : held.entryList(QDir::Files | QDir::Hidden | QDir::System))
            entries.append({folder + u'/' + name, std::nullopt});
    }
    return entries;
}

// The caller holds listLock(). The result may come from the folder rather than the list, so
// callers cannot assume that it matches what was last written.
QList<Entry> readList(const QString& staging) {
    const std::optional<QByteArray> bytes =
        FileHandle::readWhole(QDir(staging).filePath(listName), 16 << 20, nullptr, FileOps::Links::refuse);
    if (!bytes) {
        // No list means nothing is owed, since writeList() deletes it when the last entry goes. A
        // list that is there but cannot be read falls back to the survey instead.
        if (!FileOps::exists(QDir(staging).filePath(listName)))
            return {};
        return survey(staging);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return survey(staging);
    QList<Entry> entries;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QString file = object.value(QStringLiteral("file")).toString();
        // Drops an entry without a usable "file" text, or one that leads anywhere but one folder
        // below the staging folder, so that owed() does not hand out such a path.
        if (!relativeFile(QDir(staging).filePath(file)))
            continue;
        Entry entry{file, std::nullopt};
        // A missing "folder" stands for the top level, which is how writeList() stores an entry
        // without a destination.
        if (const QJsonValue folder = object.value(QStringLiteral("folder")); folder.isString())
            entry.destination = folder.toString();
        entries.append(entry);
    }
    return entries;
}

bool writeList(const QString& staging, const QList<Entry>& entries) {
    const QString path = QDir(staging).filePath(listName);
    // The file is removed rather than written as an empty array; readList() takes its absence for
    // an empty list.
    if (entries.isEmpty())
        return FileOps::remove(path).ok();
    QJsonArray array;
    for (const Entry& entry : entries) {
        QJsonObject object{{QStringLiteral("file"), entry.file}};
        if (entry.destination)
            object.insert(QStringLiteral("folder"), *entry.destination);
        array.append(object);
    }
    return AtomicFile::write(path, QJsonDocument(array).toJson(QJsonDocument::Compact)).ok();
}

void removeEntry(const QString& path) {
    // isDir() follows links, so the second test is needed: a link to a folder is itself removed,
    // and the contents of its target stay.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        FileOps::remove(path);
}

// Writes a new file in a new folder of its own in the staging folder with what `fill` writes, flushed to
// the disk (it may be the only copy), and records it as owed.
template <class Fill>
std::optional<QString> stageNew(const QString& requestedName, const std::optional<QString>& destination,
                                Fill fill) {
    const std::optional<QString> staging = folder();
    // Drops any leading folders, so "a/b.jpg" is stored as "b.jpg" and the file cannot land
    // outside its own folder.
    const QString name = QFileInfo(requestedName).fileName();
    if (!staging || name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    QString held;
    for (int attempt = 0; held.isEmpty(); ++attempt) {
        if (attempt == 100)
            return std::nullopt;
        const QString candidate = QDir(*staging).filePath(QUuid::createUuid().toString(QUuid::Id128));
        // mkdir() fails if the name is taken, so two threads cannot end up sharing a folder, and
        // the mode applies from the moment the folder exists. A taken name leads to another try
        // with a new id; other errors end the attempt.
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
            held = candidate;
        else if (errno != EEXIST)
            return std::nullopt;
    }
    const QString path = QDir(held).filePath(name);
    FileOps::Status status;
    FileHandle file = FileHandle::createNew(path, &status);
    bool written = status.ok() && fill(file);
    written = written && file.sync().ok();
    // close() comes first in the condition so that it runs even after a failed write, and its own
    // failure counts too.
    written = file.close().ok() && written;
    // The file is listed after its data is flushed, so an entry does not name a half-written file.
    // If the program ends before this point, the copy stays unlisted and removeSettled() clears
    // it.
    if (written) {
        const QMutexLocker locker(&listLock());
        const QString file = QFileInfo(held).fileName() + u'/' + name;
        QList<Entry> entries = readList(*staging);
        // A damaged list reads as what the folder holds, this file included.
        entries.removeIf([&](const Entry& entry) { return entry.file == file; });
        entries.append({file, destination});
        written = writeList(*staging, entries);
    }
    // Also reached when the list could not be written: the caller gets no path, so the copy must
    // not stay.
    if (!written) {
        QDir(held).removeRecursively();
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<QString> folder() {
    const QString path = stagingPath();
    if (!PrivateFolders::ensurePrivate(path))
        return std::nullopt;
    return path;
}

QString setParentFolderForTesting(const QString& parent) {
    const QMutexLocker locker(&testParentLock());
    return std::exchange(testParent(), parent);
}

std::optional<QString> stageCopy(const QString& source, const std::optional<QString>& destination) {
    // Opened before stageNew() so that an unreadable source creates no folder.
    FileHandle input = FileHandle::openForReading(source);
    if (!input.isOpen())
        return std::nullopt;
    return stageNew(QFileInfo(source).fileName(), destination, [&input](FileHandle& output) {
        // Copies in pieces of 1 MiB, so a large video is not held in memory whole. A read error
        // returns false, which makes stageNew() delete the partial copy.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            FileOps::Status status;
            const std::ptrdiff_t count = input.read(chunk.data(), std::size_t(chunk.size()), &status);
            if (count < 0)
                return false;
            if (count == 0)
                return true;
            if (!output.writeAll(chunk.constData(), std::size_t(count)).ok())
                return false;
        }
    });
}

std::optional<QString> stageBytes(const QString& name, const QByteArray& bytes,
                                  const std::optional<QString>& destination) {
    return stageNew(name, destination, [&bytes](FileHandle& output) {
        return output.writeAll(bytes.constData(), std::size_t(bytes.size())).ok();
    });
}

bool isStaged(const QString& path) {
    // Tested before cleanPath(), which would fold "x/../y" into "y" by text alone, though the two
    // differ when x is a link. Whole path parts are compared, so a name such as "a..b.jpg" passes.
    if (path.isEmpty() || QDir::fromNativeSeparators(path).split(u'/').contains(QStringLiteral("..")))
        return false;
    const QFileInfo file(QDir::cleanPath(path));
    const QFileInfo held(file.path());
    const QString staging = QFileInfo(stagingPath()).canonicalFilePath();
    if (staging.isEmpty() || file.fileName().isEmpty() || held.fileName().isEmpty())
        return false;
    // Whether the file exists is not checked, so discardStagedImports() can still take a file off
    // the list after it has gone.
    return QFileInfo(held.path()).canonicalFilePath() == staging;
}

QList<Owed> owed() {
    const std::optional<QString> staging = folder();
    if (!staging)
        return {};
    QList<Entry> entries;
    {
        const QMutexLocker locker(&listLock());
        entries = readList(*staging);
    }
    QList<Owed> result;
    for (const Entry& entry : entries) {
        const QString path = QDir(*staging).filePath(entry.file);
        // An entry whose file is gone is passed over here but stays on the list until
        // removeSettled() drops it.
        if (QFileInfo(path).isFile())
            result.append({path, entry.destination});
    }
    return result;
}

void discardStagedImports(const QStringList& paths) {
    QSet<QString> discarded;
    for (const QString& path : paths) {
        const std::optional<QString> relative = relativeFile(path);
        if (!relative)
            continue;
        const QString file = QDir::cleanPath(path);
        FileOps::remove(file);
        // rmdir() removes an empty folder only, so the file has to go first, and a folder that
        // still holds something stays.
        QDir().rmdir(QFileInfo(file).path());
        discarded.insert(*relative);
    }
    const std::optional<QString> staging = folder();
    if (discarded.isEmpty() || !staging)
        return;
    const QMutexLocker locker(&listLock());
    QList<Entry> entries = readList(*staging);
    entries.removeIf([&](const Entry& entry) { return discarded.contains(entry.file); });
    // If this fails, the old entries remain but their deleted files are passed over by owed(). If
    // a file could not be deleted, it is now unlisted and goes at the next removeSettled().
    writeList(*staging, entries);
}

// Must not run beside a copy: stageNew() makes its folder before it takes the lock, so a file
// still being written has no entry and would be swept away.
void removeSettled() {
    const std::optional<QString> staging = folder();
    if (!staging)
        return;
    const QMutexLocker locker(&listLock());
    QList<Entry> entries = readList(*staging);
    entries.removeIf(
        [&](const Entry& entry) { return !QFileInfo(QDir(*staging).filePath(entry.file)).isFile(); });
    // Written first: a damaged list becomes the survey that kept every staged file.
    if (!writeList(*staging, entries))
        return;
    // The list's own name is kept too, or the sweep would delete the list just written. An entry
    // "ab12/cat.jpg" keeps the whole folder "ab12".
    QSet<QString> kept{listName};
    for (const Entry& entry : entries)
        kept.insert(entry.file.section(u'/', 0, 0));
    const QDir dir(*staging);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!kept.contains(name))
            removeEntry(dir.filePath(name));
    }
}

void discardAll() {
    const std::optional<QString> staging = folder();
    if (!staging)
        return;
    const QMutexLocker locker(&listLock());
    const QDir dir(*staging);
    // The list is one of these entries, so it goes along with the files; the staging folder itself
    // remains.
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        removeEntry(dir.filePath(name));
}

} // namespace ImportStaging
