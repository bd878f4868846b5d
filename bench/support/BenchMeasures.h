#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Seconds since `start`.
inline double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's peak resident size so far, in KiB.
inline long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Fills whole 8-byte words of `out` with bytes that no compressor or deduplication can shrink, the same for
// the same `index` in every run.
inline void fillPiece(std::uint8_t* out, std::size_t size, std::uint64_t index) {
    std::uint64_t x = index * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out + i, &x, 8);
    }
}

inline void fillPiece(std::vector<std::uint8_t>& buffer, std::uint64_t index) {
    fillPiece(buffer.data(), buffer.size(), index);
}
