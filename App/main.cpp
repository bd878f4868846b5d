// The application entry: the headless launch modes first, then the window over the application model.

#include "CommandLine.h"
#include "FingerprintCheck.h"
#include "LaunchModes.h"
#include "LibraryWindow.h"
#include "MainWindow.h"
#include "SelfTest.h"
#include "SingleInstance.h"
#include "TestMode.h"
#include "Translations.h"
#include "UserDefaults.h"
#include "VaultViewModel.h"
#include "ViewModelAccess.h"

#include "Platform/BiometricCheck.h"
#include "Platform/ProcessHardening.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    // Before anything holds a key or a decrypted file.
    ProcessHardening::apply();
    QCoreApplication::setApplicationName(QStringLiteral("Dovevar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DOVEVAR_VERSION));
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
    if (const auto command = CommandLine::interpret(arguments, QProcessEnvironment::systemEnvironment());
        !command.runApplication)
        return CommandLine::finish(command);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Dovevar"));
    QApplication::setDesktopFileName(QStringLiteral("org.dovevar.Dovevar"));
    // A second launch shows the first and ends before it touches anything: the clean-ups below would take the
    // first one's staged files, previews and mounted volume away from under it.
    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::handedOver:
        return 0;
    case SingleInstance::Claim::noAnswer:
        std::fputs("Dovevar is already running, but did not answer.\n", stderr);
        return 1;
    }
    Translations::install();
    // A vault whose TPM key is gated by a fingerprint asks fprintd first, before any vault work starts.
    BiometricCheck::setSystem(std::make_shared<FingerprintCheck>());
    VaultViewModel model;
    ViewModelAccess access(model);
    MainWindow window(access, arguments,
                      [&model](AccessModel&, QWidget* parent) { return new LibraryWindow(model, parent); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.rememberGeometryIn(UserDefaults::standard());
    window.show();
    return app.exec();
}
