#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Starts the driver, kills it with SIGKILL after a random delay, runs the checker, and again, until every
// kind of operation was cut short often enough. Stops at the first failure and leaves the folder as it was.
namespace CrashHarness {

struct Options {
    QString dir;
    std::int64_t killsPerKind = 10;
    std::uint64_t seed = 0;
    std::int64_t maxSeconds = 0; // 0 = no limit
    int minDelayMs = 2;
    int maxDelayMs = 300;
    bool fresh = false; // start from a new vault
};

// 0 when every kind reached its count with every check passing.
int run(const Options& options);

} // namespace CrashHarness
