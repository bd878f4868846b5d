#pragma once

#include <QStringList>

// The launch arguments that change how the application starts: "-selftest" runs the self-test instead of the
// application, "-modeltest" ends the process with a failure line.
namespace LaunchModes {
inline constexpr QStringView selfTestFlag = u"-selftest";
inline constexpr QStringView modelTestFlag = u"-modeltest";

enum class Mode { selfTest, modelTest, application };
// "-selftest" wins over "-modeltest"; only exact, whole arguments count.
Mode modeFor(const QStringList& arguments);

// Writes the model-test failure line to standard output and ends the process with status 1.
[[noreturn]] void modelTestFailure();
} // namespace LaunchModes
