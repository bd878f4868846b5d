/*
 * Reads the passphrase into one fixed buffer and clears that buffer before it is freed. Moving
 * hands the buffer over, so one object at a time owns the bytes.
 */
#include "Passphrase.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

Passphrase::Passphrase() : bytes_(new char[capacity + 1]) {}

Passphrase::~Passphrase() {
    wipe();
}

Passphrase& Passphrase::operator=(Passphrase&& other) noexcept {
    if (this != &other) {
        // Cleared before the next line frees the old buffer, since freeing leaves the contents in
        // memory.
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void Passphrase::wipe() {
    // The buffer is null after a move. explicit_bzero is used because a plain memset just before a
    // free may be optimised away.
    if (bytes_)
        ::explicit_bzero(bytes_.get(), capacity + 1);
    size_ = 0;
}

std::optional<Passphrase> Passphrase::readStandardInput(QString* error) {
    Passphrase passphrase;
    char* buffer = passphrase.bytes_.get();
    std::size_t length = 0;
    // One byte of room beyond the capacity tells a passphrase of exactly the capacity from a longer one.
    while (length <= capacity) {
        const ssize_t got = ::read(STDIN_FILENO, buffer + length, capacity + 1 - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = QStringLiteral("could not read the passphrase from standard input: ") +
                     QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
        if (got == 0)
            break;
        const void* newline = std::memchr(buffer + length, '\n', static_cast<std::size_t>(got));
        length += static_cast<std::size_t>(got);
        if (newline) {
            length = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer);
            break;
        }
    }
    // With 4096 bytes and a newline, length is cut back to 4096 and passes; 4097 bytes without a
    // newline end up here.
    if (length > capacity) {
        *error = QStringLiteral("the passphrase on standard input is too long");
        return std::nullopt;
    }
    ::explicit_bzero(buffer + length, capacity + 1 - length);
    if (length == 0) {
        *error = QStringLiteral("no passphrase on standard input");
        return std::nullopt;
    }
    passphrase.size_ = length;
    return passphrase;
}
