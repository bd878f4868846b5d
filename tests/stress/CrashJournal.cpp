/*
 * Appends events to a text file and reads them back as whole lines. Writing and reading share only
 * the file: append forces each line to the disk before it returns, and read drops whatever follows
 * the last newline.
 */
#include "CrashJournal.h"

#include "CrashModel.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CrashJournal::CrashJournal(const QString& path) : path_(path) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw CrashJournalError("cannot open journal " + path.toStdString() + ": " + std::strerror(errno));
}

CrashJournal::~CrashJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

void CrashJournal::append(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    qsizetype written = 0;
    // write may take only part of the line, so the loop continues from the first unwritten byte.
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CrashJournalError("cannot write journal: " + std::string(std::strerror(errno)));
        written += n;
    }
    if (::fdatasync(fd_) != 0)
        throw CrashJournalError("cannot sync journal: " + std::string(std::strerror(errno)));
}

QStringList CrashJournal::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // Without a newline the index is -1 and the text is cut to nothing. Splitting then leaves one
    // empty entry, which is removed, so the result is an empty list.
    const qsizetype end = bytes.lastIndexOf('\n');
    bytes.truncate(end + 1);
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
