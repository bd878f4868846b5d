#pragma once

#include <QString>
#include <QStringList>

// The driver's record of what it began and finished: one line per event, each on the disk (fdatasync)
// before the call that appended it returns, so a kill can cut only the line being written.
class CrashJournal {
public:
    explicit CrashJournal(const QString& path);
    ~CrashJournal();
    CrashJournal(const CrashJournal&) = delete;
    CrashJournal& operator=(const CrashJournal&) = delete;

    void append(const QString& line);

    // The complete lines; a last line without its newline was cut by a kill and never counted.
    static QStringList read(const QString& path);

private:
    int fd_ = -1;
    QString path_;
};
