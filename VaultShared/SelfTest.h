#pragma once

#include <QString>

#include <functional>

// The built-in self-test behind "-selftest": drives the engine end to end in throwaway vaults (create,
// import, read back, reopen; backup and restore with tags; content search; the calculator disguise; the
// keyring custodian) and writes one line per check to standard error.
namespace SelfTest {

using LineSink = std::function<void(const QString& line)>;

// Runs every check, handing each line (without the "[selftest] " prefix) to `sink`; returns the exit status:
// 0 when every counted check passed, else 1.
int runChecks(const LineSink& sink);
// Runs the checks with each line written to standard error as "[selftest] " + line, then ends the process.
[[noreturn]] void run();

} // namespace SelfTest
