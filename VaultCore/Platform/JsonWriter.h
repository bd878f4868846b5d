#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <vector>

// A streaming writer of compact JSON for the large records (the library index), which OrderedJson's tree
// would build and free member by member. The output is the same as OrderedJson's compact form: members in
// the order written, strings as UTF-8 with only quote, reverse solidus and control characters escaped ("/"
// stays as it is), integers as integers, doubles in their shortest round-trip form.
class JsonWriter {
public:
    // Appends to `out`, which must outlive the writer.
    explicit JsonWriter(QByteArray& out) : out_(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The member name of the value written next.
    JsonWriter& key(QLatin1StringView name);

    void value(QStringView text);
    void value(const QString& text) { value(QStringView(text)); }
    void value(std::int64_t number);
    void value(double number);
    void value(bool flag);
    void null();
    // Bytes as standard, padded Base64 text.
    void base64(const QByteArray& bytes);

private:
    // A comma before every element of a container but the first, unless a key was just written.
    void separate();
    char* grow(qsizetype atMost);
    void shrinkTo(const char* end);

    QByteArray& out_;
    std::vector<bool> first_;
    bool afterKey_ = false;
};
