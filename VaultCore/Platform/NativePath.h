#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

// File names on Linux are bytes, and nothing makes them UTF-8. Qt's own conversions turn bytes that are not
// UTF-8 into U+FFFD, so such a file can be neither listed nor opened through them. Here every byte that is
// not part of valid UTF-8 becomes a lone surrogate U+DC80 + byte in the QString and back again, so that
// the path opens; readable() gives the form a person sees (and a vault stores).
namespace NativePath {

// The bytes of a path for the system calls.
QByteArray encode(const QString& path);
// The path of those bytes; lossless for any bytes.
QString decode(const QByteArray& native);
// `path` with each undecodable byte shown as the Latin-1 letter it would be (0xA0-0xFF), or U+FFFD.
QString readable(const QString& path);
// The local path of a file URL, its bytes taken from the URL's own percent-encoding; empty when the URL
// is not a local file.
QString fromUrl(const QUrl& url);

} // namespace NativePath
