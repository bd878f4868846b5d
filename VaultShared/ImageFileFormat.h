#pragma once

#include <QByteArray>
#include <QString>

// JPEG, PNG or HEIF, recognised by the first bytes of the data.
class ImageFileFormat {
public:
    enum Value { jpeg, heif, png, unknown };

    constexpr ImageFileFormat(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Looks at no more than the first 12 bytes.
    static ImageFileFormat detect(const QByteArray& data);
    // "jpg", "heic" or "png"; "jpg" for unknown.
    QString fileExtension() const;

private:
    Value value_;
};
