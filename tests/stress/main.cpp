/*
 * Turns the command line into one call of the crash test's harness, driver or checker, and the
 * outcome into an exit status. The arguments after the command are first gathered into a map of
 * names and text values, from which each command reads what it needs. Status 2 means a bad command
 * line and 1 an exception thrown by the command; `run` otherwise passes on what the harness
 * returns, and the rest give 0.
 */
#include "CrashChecker.h"
#include "CrashDriver.h"
#include "CrashHarness.h"
#include "CrashModel.h"
#include "VaultError.h"

#include <QDir>
#include <QMap>
#include <QString>

#include <chrono>
#include <cstdio>

// dovevar-crashtest: the crash test of the vault engine.
//   run   --dir D [--kills N] [--seed S] [--max-seconds T] [--min-delay-ms A] [--max-delay-ms B] [--fresh]
//   init  --dir D
//   drive --dir D --kind K --seed S [--steps N]     (K: a kind, or "mix")
//   check --dir D
namespace {

int usage() {
    std::fputs("usage: dovevar-crashtest run|init|drive|check --dir DIR [options]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    QMap<QString, QString> options;
    for (int i = 2; i < argc; ++i) {
        const QString key = QString::fromLocal8Bit(argv[i]);
        if (!key.startsWith(QStringLiteral("--")))
            return usage();
        // The one option without a value, so it is handled before the test for a following
        // argument and may stand last. Only its presence counts later.
        if (key == QStringLiteral("--fresh")) {
            options.insert(key, QStringLiteral("1"));
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        // Takes the value and steps past it: in `run --dir D --seed 5`, index 2 is a name, 3 its
        // value, and the loop goes on at 4. A repeated option keeps its last value.
        options.insert(key, QString::fromLocal8Bit(argv[++i]));
    }
    // An absent name yields an empty string, so this refuses a missing folder as well as an empty
    // one.
    if (options.value(QStringLiteral("--dir")).isEmpty())
        return usage();
    const QString dir = QDir(options.value(QStringLiteral("--dir"))).absolutePath();
    try {
        if (command == QStringLiteral("run")) {
            CrashHarness::Options run;
            run.dir = dir;
            run.killsPerKind = options.value(QStringLiteral("--kills"), QStringLiteral("10")).toLongLong();
            // Without a given seed the clock supplies one, so that runs differ.
            run.seed =
                options.contains(QStringLiteral("--seed"))
                    ? options.value(QStringLiteral("--seed")).toULongLong()
                    : static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
            run.maxSeconds = options.value(QStringLiteral("--max-seconds"), QStringLiteral("0")).toLongLong();
            run.minDelayMs = options.value(QStringLiteral("--min-delay-ms"), QStringLiteral("2")).toInt();
            run.maxDelayMs = options.value(QStringLiteral("--max-delay-ms"), QStringLiteral("300")).toInt();
            run.fresh = options.contains(QStringLiteral("--fresh"));
            return CrashHarness::run(run);
        }
        if (command == QStringLiteral("init")) {
            CrashDriver::init(dir);
            return 0;
        }
        if (command == QStringLiteral("drive")) {
            const QString kind = options.value(QStringLiteral("--kind"), QStringLiteral("mix"));
            if (kind != QStringLiteral("mix") && !CrashModel::kinds().contains(kind))
                return usage();
            CrashDriver::run(dir, kind,
                             options.value(QStringLiteral("--seed"), QStringLiteral("1")).toULongLong(),
                             options.value(QStringLiteral("--steps"), QStringLiteral("0")).toLongLong());
            return 0;
        }
        if (command == QStringLiteral("check")) {
            std::printf("%s\n", qPrintable(CrashChecker::check(dir)));
            return 0;
        }
    } catch (const CrashCheckFailure& failure) {
        // Goes to standard output, where `check` also prints its result; the errors below go to
        // standard error.
        std::printf("CHECK FAILED: %s\n", failure.what());
        return 1;
    } catch (const VaultError& error) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(command), qPrintable(error.plainForm()));
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(command), error.what());
        return 1;
    }
    return usage();
}
