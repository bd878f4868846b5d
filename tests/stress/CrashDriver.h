#pragma once

#include <QString>

#include <cstdint>

// The program that the harness kills: one kind of operation (or a mix) in a loop on the test vault, each
// begun and finished in the journal.
namespace CrashDriver {

// Creates the vault and starts the journal.
void init(const QString& dir);
// Writes "ready" on standard output once the vault is open, then runs until killed or `maxSteps` steps
// (0 = no end) are done. Throws on any failure of an operation.
void run(const QString& dir, const QString& kind, std::uint64_t seed, std::int64_t maxSteps);

} // namespace CrashDriver
