#include "RandomBytes.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace RandomBytes {

void fill(std::uint8_t* out, std::size_t count) {
    if (count == 0 || RAND_bytes(out, static_cast<int>(count)) == 1)
        return;
    // OpenSSL's generator could not be seeded: take the kernel's directly.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort(); // no secure source at all: continuing would hand out predictable keys
        }
        done += static_cast<std::size_t>(n);
    }
}

QByteArray generate(std::size_t count) {
    QByteArray bytes(static_cast<qsizetype>(count), '\0');
    fill(reinterpret_cast<std::uint8_t*>(bytes.data()), count);
    return bytes;
}

SecureBytes generateSecret(std::size_t count) {
    SecureBytes bytes(count);
    fill(bytes.data(), count);
    return bytes;
}

} // namespace RandomBytes
