#pragma once

#include <QString>

#include <stdexcept>

class CrashCheckFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reopens the vault after a kill and shows that nothing the driver reported finished was lost or damaged.
namespace CrashChecker {

// Throws CrashCheckFailure with what was wrong. When the kill cut a step short, decides from the vault
// whether it took effect, checks that it did so whole, and appends that verdict to the journal. Returns a
// one-line summary.
QString check(const QString& dir);

} // namespace CrashChecker
