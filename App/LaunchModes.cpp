/*
 * Maps the arguments to a launch mode, testing them in order of precedence, and provides the
 * failing exit of the model test.
 */
#include "LaunchModes.h"

#include "TestMode.h"

#include <cstdlib>
#include <unistd.h>

namespace LaunchModes {

Mode modeFor(const QStringList& arguments) {
    if (TestMode::isFlagSet(selfTestFlag, arguments))
        return Mode::selfTest;
    if (TestMode::isFlagSet(modelTestFlag, arguments))
        return Mode::modelTest;
    return Mode::application;
}

void modelTestFailure() {
    const QByteArray line =
        QStringLiteral("[modeltest] MODELTEST: FAIL \u2014 needs -uitest (DEBUG build)\n").toUtf8();
    // Written straight to the descriptor, past stdio's buffer; a failed write does not change the
    // exit status.
    const ssize_t written = ::write(STDOUT_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
    std::exit(1);
}

} // namespace LaunchModes
