#pragma once

#include "ByteBuffer.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A streaming writer of compact JSON for the large records (the library index), which OrderedJson's tree
// would build and free member by member. The output is the same as OrderedJson's compact form: members in
// the order written, strings as UTF-8 with only quote, reverse solidus and control characters escaped ("/"
// stays as it is), integers as integers, doubles in their shortest round-trip form.
//
// It writes straight into a ByteBuffer through a cursor, checking the room left once per value, so that an
// index of tens of megabytes is written at about the speed of memory.
class JsonWriter {
public:
    // Writes into `out` from byte `offset` on; `out` must outlive the writer.
    explicit JsonWriter(ByteBuffer& out, std::size_t offset = 0);

    // Where the output ends in the buffer (the offset given plus the bytes written).
    std::size_t end() const { return static_cast<std::size_t>(cursor_ - out_.data()); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The member name of the value written next.
    JsonWriter& key(QLatin1StringView name);
    JsonWriter& key(QStringView name);

    void value(QStringView text);
    void value(const QString& text) { value(QStringView(text)); }
    void value(std::int64_t number);
    void value(double number);
    void value(bool flag);
    void null();
    // Bytes as standard, padded Base64 text.
    void base64(const QByteArray& bytes);
    // An array whose elements were written before (by a writer like this one), compact and separated by
    // commas; taken over as they are.
    void arrayOfWritten(std::string_view elements);
    // The same for elements written in consecutive parts, each like `elements` above; empty parts add
    // nothing.
    void arrayOfWritten(std::span<const std::string_view> parts);

    // A whole record written by `write` as one compact text.
    template <typename Write>
    static QByteArray compact(const Write& write) {
        ByteBuffer buffer;
        JsonWriter writer(buffer);
        write(writer);
        return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(writer.end()));
    }

private:
    // A comma before every element of a container but the first, unless a key was just written.
    void separate();
    void open(char bracket);
    void close(char bracket);
    // Room for `count` more bytes at the cursor.
    void room(std::size_t count) {
        if (static_cast<std::size_t>(limit_ - cursor_) < count)
            grow(count);
    }
    void grow(std::size_t count);
    void writeRaw(std::string_view text);
    void put(char c) {
        room(1);
        *cursor_++ = static_cast<std::uint8_t>(c);
    }

    ByteBuffer& out_;
    std::uint8_t* cursor_ = nullptr;
    std::uint8_t* limit_ = nullptr;
    // Bit d: the container at depth d has no element yet.
    std::uint64_t firstBits_ = 0;
    int depth_ = 0;
    bool afterKey_ = false;
};
