#pragma once

#include "Platform/FileHandle.h"

#include <QByteArray>
#include <QString>

#include <functional>

// An item's bytes as the application serves them to the content helper, one range at a time: the helper asks
// for what its parser needs (a video's index at the end of the file, say), so that a large item is never
// copied whole, to memory or to disk, for it.
class ContentSource {
public:
    virtual ~ContentSource() = default;
    virtual qint64 size() const = 0;
    // Fills `into` with the `length` bytes from `offset` (within size()); false when they cannot be had.
    virtual bool read(qint64 offset, qint64 length, char* into) = 0;
};

// Bytes already in memory.
class ByteSource final : public ContentSource {
public:
    explicit ByteSource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 size() const override { return bytes_.size(); }
    bool read(qint64 offset, qint64 length, char* into) override;

private:
    QByteArray bytes_;
};

// A regular file, opened without blocking (a FIFO or a device in its place is refused) and read where asked.
class FileSource final : public ContentSource {
public:
    explicit FileSource(const QString& path);

    bool isOpen() const { return file_.isOpen(); }
    qint64 size() const override { return size_; }
    bool read(qint64 offset, qint64 length, char* into) override;

private:
    FileHandle file_;
    qint64 size_ = 0;
};

// Ranges served by a function (an item's contents decrypted record by record, say).
class ReadingSource final : public ContentSource {
public:
    using Reader = std::function<bool(qint64 offset, qint64 length, char* into)>;
    ReadingSource(qint64 size, Reader reader) : size_(size), reader_(std::move(reader)) {}
    qint64 size() const override { return size_; }
    bool read(qint64 offset, qint64 length, char* into) override { return reader_(offset, length, into); }

private:
    qint64 size_;
    Reader reader_;
};
