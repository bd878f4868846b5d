#pragma once

// What the engine's fuzz targets share: a way to fail loudly with a reason, a private scratch folder for
// the readers that take a file, and the fixed key under which the seed blobs and boxes were made.

#include "Crypto/SymmetricKey.h"
#include "Platform/JsonDecodeError.h"
#include "VaultError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <unistd.h>

namespace FuzzSupport {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The key the seed corpora were sealed under (scripts make them with the real writers); a fuzz input made
// from a seed keeps its boxes openable, so mutations reach past the authentication.
inline const SymmetricKey& fixedKey() {
    static const SymmetricKey key = SymmetricKey::fromByteArray(QByteArray(32, '\x5a'));
    return key;
}

// A folder of this process (mode 0700), in memory-backed storage where there is some, so that the readers
// of files run many times a second; removed when the process ends normally.
class ScratchFolder {
public:
    static const QString& path() {
        static ScratchFolder folder;
        return folder.path_;
    }

private:
    ScratchFolder() {
        QByteArray base = qgetenv("XDG_RUNTIME_DIR");
        if (base.isEmpty() || !QDir(QString::fromLocal8Bit(base)).exists())
            base = QDir(QStringLiteral("/dev/shm")).exists() ? QByteArray("/dev/shm")
                                                             : QDir::tempPath().toLocal8Bit();
        QByteArray pattern = base + "/dovevar-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            fail("cannot make a scratch folder");
        path_ = QString::fromLocal8Bit(pattern);
    }
    ~ScratchFolder() { QDir(path_).removeRecursively(); }
    QString path_;
};

inline QString scratchFile(const QString& name) {
    return ScratchFolder::path() + QLatin1Char('/') + name;
}

inline void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        fail("cannot write a scratch file");
}

// Runs `body`; a VaultError of one of the allowed cases is a refusal and returns false, any other exception
// breaks the reader's promise.
template <typename Body>
bool refusedWith(std::initializer_list<VaultError::Case> allowed, Body&& body) {
    try {
        body();
        return true;
    } catch (const VaultError& error) {
        // The sentence the user would see is built from the error's payload, which came from the input.
        if (error.errorDescription().isEmpty() || error.plainForm().isEmpty())
            fail("a VaultError without a sentence");
        for (const VaultError::Case c : allowed) {
            if (error.kind() == c)
                return false;
        }
        std::fprintf(stderr, "unexpected VaultError: %s\n", qPrintable(error.plainForm()));
        fail("a VaultError of a case this reader must not throw");
    } catch (const JsonDecodeError& error) {
        std::fprintf(stderr, "unexpected JsonDecodeError: %s\n", qPrintable(error.description()));
        fail("a JsonDecodeError escaped a reader that promises VaultError");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unexpected exception: %s\n", error.what());
        fail("an exception other than VaultError escaped");
    }
}

// The same for the record readers whose promise is JsonDecodeError.
template <typename Body>
bool decoded(Body&& body) {
    try {
        body();
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    } catch (const VaultError& error) {
        std::fprintf(stderr, "unexpected VaultError: %s\n", qPrintable(error.plainForm()));
        fail("a VaultError escaped a record reader that promises JsonDecodeError");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unexpected exception: %s\n", error.what());
        fail("an exception other than JsonDecodeError escaped");
    }
}

} // namespace FuzzSupport
