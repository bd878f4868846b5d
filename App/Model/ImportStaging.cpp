#include "ImportStaging.h"

#include "Platform/AppIdentifier.h"
#include "Platform/FileOps.h"
#include "Platform/PrivateFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace ImportStaging {

namespace {

QMutex& testParentLock() {
    static QMutex lock;
    return lock;
}

QString& testParent() {
    static QString parent;
    return parent;
}

QString stagingPath() {
    {
        const QMutexLocker locker(&testParentLock());
        if (!testParent().isEmpty())
            return QDir(testParent()).filePath(QString::fromUtf16(folderName));
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(cache).filePath(appIdentifier() + u'/' + QString::fromUtf16(folderName));
}

// "name.ext", then "name 2.ext", "name 3.ext"...
QString candidateName(const QString& name, int attempt) {
    if (attempt == 1)
        return name;
    const QFileInfo info(name);
    const QString suffix = info.completeSuffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return base + u' ' + QString::number(attempt) + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

// Writes a new file in the staging folder with what `fill` puts in it; the name is never one in use.
template <class Fill>
std::optional<QString> stageNew(const QString& requestedName, Fill fill) {
    const std::optional<QString> staging = folder();
    const QString name = QFileInfo(requestedName).fileName();
    if (!staging || name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString path = QDir(*staging).filePath(candidateName(name, attempt));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                continue;
            return std::nullopt;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const bool written = fill(file) && file.flush();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            QFile::remove(path);
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> folder() {
    const QString path = stagingPath();
    if (!PrivateFolders::ensurePrivate(path))
        return std::nullopt;
    return path;
}

void setParentFolderForTesting(const QString& parent) {
    const QMutexLocker locker(&testParentLock());
    testParent() = parent;
}

std::optional<QString> stageCopy(const QString& source) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    return stageNew(QFileInfo(source).fileName(), [&input](QFile& output) {
        constexpr qint64 chunk = 1 << 20;
        while (!input.atEnd()) {
            const QByteArray bytes = input.read(chunk);
            if (bytes.isEmpty() && input.error() != QFileDevice::NoError)
                return false;
            if (output.write(bytes) != bytes.size())
                return false;
        }
        return input.error() == QFileDevice::NoError;
    });
}

std::optional<QString> stageBytes(const QString& name, const QByteArray& bytes) {
    return stageNew(name, [&bytes](QFile& output) { return output.write(bytes) == bytes.size(); });
}

bool isStaged(const QString& path) {
    if (path.isEmpty() || QDir::fromNativeSeparators(path).split(u'/').contains(QStringLiteral("..")))
        return false;
    const QFileInfo file(QDir::cleanPath(path));
    const QString staging = QFileInfo(stagingPath()).canonicalFilePath();
    if (staging.isEmpty())
        return false;
    return QFileInfo(file.absolutePath()).canonicalFilePath() == staging && !file.fileName().isEmpty();
}

void discardStagedImports(const QStringList& paths) {
    for (const QString& path : paths)
        if (isStaged(path))
            FileOps::remove(QDir::cleanPath(path));
}

void empty() {
    const std::optional<QString> staging = folder();
    if (!staging)
        return;
    const QDir dir(*staging);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QFileInfo entry(dir.filePath(name));
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            FileOps::remove(entry.filePath());
    }
}

} // namespace ImportStaging
