#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The failure of decoding a stored record from JSON: malformed text, a missing member, a value of the wrong
// form. Record readers throw it; the operation that reads a whole file turns it into the VaultError that
// file's rule names, with description() as the detail.
class JsonDecodeError : public std::exception {
public:
    explicit JsonDecodeError(QString description)
        : description_(std::move(description)), what_(description_.toUtf8()) {}
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString description_;
    QByteArray what_;
};
