#pragma once

#include "ContentProtocol.h"

#include <QByteArray>
#include <QIODevice>

#include <chrono>
#include <optional>

// The helper's end of its conversation with the application: messages in on one descriptor, out on
// another, and the shared region. A broken message or a closed pipe ends the helper: a peer that breaks the
// protocol gets no more work done.
class HelperChannel {
public:
    // The input is read without blocking, and waited for when it stays empty.
    HelperChannel(int input, int output, char* region);

    // The next message; none once the application has closed its end.
    std::optional<QByteArray> receive();
    bool send(const QByteArray& body);
    char* region() const { return region_; }

private:
    int input_;
    int output_;
    char* region_;
    // What the application wrote that is not read as a message yet, and when it last wrote.
    QByteArray received_;
    std::chrono::steady_clock::time_point lastMessage_;
};

// The item of a request, as its parsers read it: the bytes already in the region, and any other range asked
// of the application as it is needed. Reads are copied out of the region, so no parser ever looks at memory
// that the other side can change under it.
class RemoteSource : public QIODevice {
    Q_OBJECT
public:
    RemoteSource(HelperChannel& channel, qint64 size, qint64 windowLength);

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    // The application stopped answering as it must: the helper ends.
    bool broken() const { return broken_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool fetch(qint64 offset, qint64 wanted);

    HelperChannel& channel_;
    qint64 size_;
    // The range of the item that the region holds.
    qint64 windowOffset_ = 0;
    qint64 windowLength_ = 0;
    qint64 fetchLength_ = 0;
    bool broken_ = false;
};
