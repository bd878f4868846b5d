/*
 * Decides from the arguments and the environment whether a launch goes on, and what is printed if
 * it does not. interpret() registers the accepted options, parses, and then tests in a fixed
 * order: syntax error, help, version, stray argument, missing display. The first test that applies
 * fills the Outcome. hasDisplay() answers the last test from the chosen platform and the session
 * variables. Printing is left to finish(), so interpret() itself writes nothing.
 */
#include "CommandLine.h"

#include "TestMode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace CommandLine {

namespace {

// Options that QGuiApplication and QApplication take from the command line themselves.
constexpr const char* toolkitOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",      "style",
    "stylesheet"};
// Kept apart from the options above because these take no value: registered with one, "-reverse"
// would swallow the argument after it.
constexpr const char* toolkitFlags[] = {"reverse", "widgetcount"};

// The test flags are matched elsewhere as whole arguments; here they only have to be known.
constexpr QStringView testFlags[] = {
    TestMode::captureSizeFlag, TestMode::resetFlag,      TestMode::seedFlag,      TestMode::stallImportFlag,
    TestMode::seedGalleryFlag, TestMode::settingsFlag,   TestMode::cantGetInFlag, TestMode::newFolderFlag,
    TestMode::openFlag,        TestMode::screenshotFlag, TestMode::recordingFlag, TestMode::listFlag};

// An empty `valueName` makes the option a plain flag; any other makes the parser demand a value,
// as in "-style fusion".
void addHidden(QCommandLineParser& parser, const QString& name, const QString& valueName = {}) {
    QCommandLineOption option(name, QString(), valueName);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
}

// The two-argument arg() substitutes in one pass, so a "%1" that the user typed and that is quoted
// in `problem` stays as it is.
QString usageLine(const QString& program, const QString& problem) {
    return QStringLiteral("%1: %2 Try '%1 --help'.").arg(program, problem);
}

} // namespace

Outcome interpret(const QStringList& arguments, const QProcessEnvironment& environment) {
    // An empty list has no program path, so a fixed name is used and first() is not called.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("dovevar") : QFileInfo(arguments.first()).fileName();
    QCommandLineParser parser;
    // "-selftest", "-uitest-…" and the toolkit's options are single-dash words, not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Keeps your files, photographs and videos in an encrypted vault.\n"
                       "Run '%1 -selftest' to check the vault engine without opening a window.")
            .arg(program));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : toolkitOptionsWithValue)
        addHidden(parser, QLatin1String(name), QStringLiteral("value"));
    for (const char* name : toolkitFlags)
        addHidden(parser, QLatin1String(name));
    // QCommandLineOption refuses names that begin with a dash, so the first character of each flag
    // is dropped.
    for (QStringView flag : testFlags)
        addHidden(parser, flag.mid(1).toString());

    Outcome outcome;
    // parse() returns false on an unknown option or a missing value, where process() would print
    // and exit by itself. This test comes first, so "--help --bogus" ends with the usage error and
    // not with the help.
    if (!parser.parse(arguments)) {
        outcome.runApplication = false;
        outcome.exitStatus = usageError;
        outcome.error = usageLine(program, parser.errorText());
        return outcome;
    }
    if (parser.isSet(help)) {
        outcome.runApplication = false;
        // The parser's usage line names the program only when an application object exists, which it
        // does not here.
        outcome.output =
            QStringLiteral("Usage: %1 [options]\n").arg(program) + parser.helpText().section(u'\n', 1);
        return outcome;
    }
    if (parser.isSet(version)) {
        outcome.runApplication = false;
        outcome.output =
            QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
        return outcome;
    }
    // Only the first stray argument is named, however many there are.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        outcome.runApplication = false;
        outcome.exitStatus = usageError;
        outcome.error = usageLine(program, QStringLiteral("Unexpected argument '%1'.").arg(extra.first()));
        return outcome;
    }
    // value() gives an empty string for an option that was not given, which hasDisplay() takes as
    // no choice made.
    if (!hasDisplay(parser.value(QStringLiteral("platform")), parser.value(QStringLiteral("display")),
                    environment)) {
        outcome.runApplication = false;
        outcome.exitStatus = noDisplay;
        outcome.error =
            QStringLiteral("%1: no display to open a window on (no X11 or Wayland session); run '%1 "
                           "-selftest' to check the vault engine without one.")
                .arg(program);
    }
    return outcome;
}

// With "wayland;xcb" and only DISPLAY set, the first entry is passed over and the second gives
// true; "wayland" alone gives false, although an X11 session exists.
bool hasDisplay(const QString& platform, const QString& display, const QProcessEnvironment& environment) {
    const bool x11 = !display.isEmpty() || !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    // The command line wins over the environment; the two lists are not merged.
    const QString platforms =
        platform.isEmpty() ? environment.value(QStringLiteral("QT_QPA_PLATFORM")) : platform;
    if (platforms.trimmed().isEmpty())
        return x11 || wayland;
    for (const QString& entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        // A platform may carry options after a colon ("offscreen:size=…").
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (x11)
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (wayland)
                return true;
        } else if (!name.isEmpty()) {
            // offscreen, minimal, eglfs, linuxfb, vnc: none of them needs a desktop session.
            return true;
        }
    }
    // Reached when no listed platform can start: the ones named need a session that is absent.
    return false;
}

// `output` carries its own line ends, while `error` gets one here. The error goes through "%s"
// because it can quote user input, in which a percent sign must not act as a format.
int finish(const Outcome& outcome) {
    if (!outcome.output.isEmpty())
        std::fputs(outcome.output.toLocal8Bit().constData(), stdout);
    if (!outcome.error.isEmpty())
        std::fprintf(stderr, "%s\n", outcome.error.toLocal8Bit().constData());
    return outcome.exitStatus;
}

} // namespace CommandLine
