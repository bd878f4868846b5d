#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

// The passphrase that the engine writes to the tool's standard input: one line, held in a buffer that is
// wiped when it goes away. It is never copied into a Qt string or buffer.
class Passphrase {
public:
    static constexpr std::size_t capacity = 4096;

    // Reads standard input up to the first newline (or its end) and takes what came before it. Fails, with
    // the reason in `error`, on an empty passphrase or one longer than the capacity.
    static std::optional<Passphrase> readStandardInput(QString* error);

    Passphrase(Passphrase&& other) noexcept = default;
    Passphrase& operator=(Passphrase&& other) noexcept;
    Passphrase(const Passphrase&) = delete;
    Passphrase& operator=(const Passphrase&) = delete;
    ~Passphrase();

    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    Passphrase();
    void wipe();

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};
