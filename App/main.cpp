// The application entry. The main window is not built yet: today the executable serves the headless launch
// modes, the self-test above all.

#include "LaunchModes.h"
#include "SelfTest.h"
#include "TestMode.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    const QStringList arguments = TestMode::processArguments();
    switch (LaunchModes::modeFor(arguments)) {
    case LaunchModes::Mode::selfTest: {
        QCoreApplication app(argc, argv);
        SelfTest::run();
    }
    case LaunchModes::Mode::modelTest: {
        QCoreApplication app(argc, argv);
        // Reported from the main loop's first turn, as a launch would.
        QTimer::singleShot(0, &app, [] { LaunchModes::modelTestFailure(); });
        return app.exec();
    }
    case LaunchModes::Mode::application:
        break;
    }
    std::fprintf(stderr, "dovevar: the application window is not available in this build; "
                         "run \"dovevar -selftest\" to check the engine.\n");
    return 2;
}
