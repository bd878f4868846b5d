#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The command line of a normal launch (the headless launch modes are decided before it): "--help" and
// "--version" print and end, a mistyped option ends with a usage error, and a launch without any display ends
// with one line instead of the toolkit's abort. Nothing here needs a display or an application object.
namespace CommandLine {

inline constexpr int usageError = 2;
inline constexpr int noDisplay = 1;

struct Outcome {
    // False when the process ends here with `exitStatus`, after printing `output` on standard output or
    // `error` (one line) on standard error.
    bool runApplication = true;
    int exitStatus = 0;
    QString output;
    QString error;
};

// `arguments` holds the program path first. The toolkit's own options ("-platform", "-style", …) are
// accepted, because the application object reads them later.
Outcome interpret(const QStringList& arguments, const QProcessEnvironment& environment);

// Whether the toolkit can open a window: the platform named by "-platform" or QT_QPA_PLATFORM (the first
// of a ';' list that can start), else an X11 or Wayland session.
bool hasDisplay(const QString& platform, const QString& display, const QProcessEnvironment& environment);

// Prints the outcome's text and returns its exit status.
int finish(const Outcome& outcome);

} // namespace CommandLine
