/*
 * Turns one of three fixed command lines into a run of gocryptfs or fusermount3 and reports the
 * outcome as an exit status. run matches the words against a form and hands the values to create,
 * attach or detach. Each of these checks its values first, then the state of the disk, and only
 * then starts its helper through runHelper. create and attach read the passphrase between those
 * two checks, and it reaches gocryptfs through standard input, not as an argument. Nothing is
 * remembered between runs: whether a volume is attached is read from the kernel's mount table.
 */
#include "DiskImageTool.h"

#include "MountTable.h"
#include "Passphrase.h"
#include "Platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr int failureStatus = 1;
constexpr int usageStatus = 2;

// Absolute paths, so the PATH of the caller has no say in which program is handed the passphrase.
const QString gocryptfs = QStringLiteral("/usr/bin/gocryptfs");
const QString fusermount = QStringLiteral("/usr/bin/fusermount3");

// The passphrase is a random 256-bit value, so key stretching adds no strength: gocryptfs's lowest scrypt
// cost keeps attaching fast.
const QString lowestScryptCost = QStringLiteral("10");

// Writes UTF-8 whatever the locale is. The flush matters when the stream is a pipe, where stdout
// would otherwise hold the line back in its buffer.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Returns the status as well as printing, so that a caller can report and leave in one statement.
int fail(const QString& reason) {
    print(stderr, QStringLiteral("dovevar-diskimage: ") + reason + QLatin1Char('\n'));
    return failureStatus;
}

// Callers come here before the passphrase is read or the disk is touched, so status 2 means that
// nothing was changed.
int usage(const QString& reason) {
    print(stderr,
          QStringLiteral("dovevar-diskimage: ") + reason +
              QStringLiteral("\nusage:\n"
                             "  dovevar-diskimage create -type SPARSEBUNDLE -fs APFS -encryption AES-256 "
                             "-stdinpass -volname NAME -size SIZE IMAGE\n"
                             "  dovevar-diskimage attach -stdinpass -nobrowse -owners on -mountpoint "
                             "FOLDER IMAGE\n"
                             "  dovevar-diskimage detach FOLDER [-force]\n"));
    return usageStatus;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// True when every keyword of the command line stands where the form has it; values are marked by an empty
// string in the form.
bool matchesForm(const QStringList& arguments, const QStringList& form) {
    if (arguments.size() != form.size())
        return false;
    for (qsizetype i = 0; i < form.size(); ++i) {
        // An empty value in the arguments passes here as well. The commands refuse it themselves:
        // create checks the name and the size, and isAbsolute is false for an empty path.
        if (!form[i].isEmpty() && arguments[i] != form[i])
            return false;
    }
    return true;
}

bool isAbsolute(const QString& path) {
    return path.startsWith(QLatin1Char('/'));
}

// On failure the structure is all zeros and the errno value is in `error`, so the caller must look
// at `error` before using any field.
struct stat statOf(const QString& path, int* error) {
    struct stat st {};
    *error = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
    return st;
}

// Trimming comes first, so a closing newline does not count as an empty last line: "a\nb\n" gives
// "b". Output with nothing but white space gives an empty string.
QString lastLine(const QByteArray& output) {
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed());
}

// A helper's exit status; -1 when it did not start or was killed by a signal.
int statusOf(const ChildProcess::Result& result) {
    // Folding both cases into -1 lets callers test for 0 alone: a helper that never ran or was
    // killed can't pass for a success.
    return result.started && !result.crashed ? result.exitCode : -1;
}

// The passphrase, when given, is the helper's whole standard input. Its standard output is discarded, so
// nothing it prints about keys stays in this process.
ChildProcess::Result runHelper(const QString& program, const QStringList& arguments,
                               const Passphrase* passphrase) {
    // Holds the address and length of the passphrase's own buffer, so the Passphrase must stay
    // alive until the helper has finished.
    const ChildProcess::Secret secret{passphrase ? passphrase->data() : nullptr,
                                      passphrase ? passphrase->size() : 0};
    return ChildProcess::run(program, arguments, passphrase ? &secret : nullptr,
                             ChildProcess::Output::discard);
}

// Gives, for example, "gocryptfs failed with status 7: " and the last line of its error output, or
// just the part before the colon when it printed nothing there.
QString helperFailure(const QString& program, const ChildProcess::Result& result) {
    if (!result.started)
        return QStringLiteral("could not run ") + program + QStringLiteral(": ") + result.launchError;
    const QString detail = lastLine(result.errorOutput);
    QString reason = QFileInfo(program).fileName() + QStringLiteral(" failed with status ") +
                     QString::number(statusOf(result));
    return detail.isEmpty() ? reason : reason + QStringLiteral(": ") + detail;
}

// Puts the statuses a user can act on into plain words. The rest, including -1 for a helper killed
// by a signal, falls through to the general message with the number and the helper's own last
// line.
QString gocryptfsFailure(const ChildProcess::Result& result) {
    if (result.started) {
        // gocryptfs's documented exit codes.
        switch (statusOf(result)) {
        case 6:
        case 8:
            return QStringLiteral("the disk image is damaged or not one of this tool's");
        case 10:
            return QStringLiteral("the mount point is not an empty folder");
        case 12:
            return QStringLiteral("the passphrase does not open this disk image");
        case 22:
            return QStringLiteral("the passphrase is empty");
        default:
            break;
        }
    }
    return helperFailure(gocryptfs, result);
}

// Makes the image folder and has gocryptfs initialise it. After a failed initialisation the folder
// is removed again.
int create(const QString& volumeName, const QString& size, const QString& image) {
    // A whole number without leading zeros and at most one unit letter in either case: "500",
    // "10g" and "2T" pass, while "0", "05g" and "1.5g" do not.
    static const QRegularExpression sizeForm(QStringLiteral("^[1-9][0-9]*[bkmgtpe]?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (volumeName.isEmpty())
        return usage(QStringLiteral("the volume name is empty"));
    if (!sizeForm.match(size).hasMatch())
        return usage(QStringLiteral("not a size: ") + size);
    if (!isAbsolute(image))
        return usage(QStringLiteral("the disk image's path is not absolute"));

    QString error;
    const std::optional<Passphrase> passphrase = Passphrase::readStandardInput(&error);
    if (!passphrase)
        return fail(error);

    // exists follows links and is false for a link whose target is gone, so links are asked about
    // separately.
    if (QFileInfo::exists(image) || QFileInfo(image).isSymLink())
        return fail(image + QStringLiteral(" already exists"));
    // mkdir fails if something has taken the path since the check above. Success therefore proves
    // that the folder is new, which is what allows it to be deleted with its contents further
    // down. Mode 0700 keeps other users out.
    if (::mkdir(QFile::encodeName(image).constData(), 0700) != 0)
        return fail(QStringLiteral("could not create ") + image + QStringLiteral(": ") + systemError(errno));

    // A gocryptfs volume has neither a name nor a size of its own (it grows with what it holds): both are
    // checked above, not used.
    const ChildProcess::Result result =
        runHelper(gocryptfs,
                  {QStringLiteral("-init"), QStringLiteral("-q"), QStringLiteral("-scryptn"),
                   lowestScryptCost, QStringLiteral("--"), image},
                  &*passphrase);
    if (statusOf(result) != 0) {
        // The folder is ours, made just above; a half-made image must not block the next attempt.
        QDir(image).removeRecursively();
        return fail(gocryptfsFailure(result));
    }
    print(stdout, QStringLiteral("created: ") + image + QLatin1Char('\n'));
    return 0;
}

// Mounts the image, creating the mount folder if it is missing, and reports success only once the
// mounted file system can be seen there.
int attach(const QString& mountPoint, const QString& image) {
    if (!isAbsolute(mountPoint) || !isAbsolute(image))
        return usage(QStringLiteral("the paths are not absolute"));

    QString error;
    const std::optional<Passphrase> passphrase = Passphrase::readStandardInput(&error);
    if (!passphrase)
        return fail(error);

    // Checked before the mount folder is made, so a wrong image path doesn't leave an empty folder
    // behind. gocryptfs.conf is the file that initialising a volume writes into its folder.
    if (!QFileInfo(image).isDir() || !QFileInfo::exists(image + QStringLiteral("/gocryptfs.conf")))
        return fail(QStringLiteral("no disk image at ") + image);
    if (!QFileInfo::exists(mountPoint) && ::mkdir(QFile::encodeName(mountPoint).constData(), 0700) != 0)
        return fail(QStringLiteral("could not create ") + mountPoint + QStringLiteral(": ") +
                    systemError(errno));
    // Resolved only now that the folder exists, so links in the whole path are followed.
    // MountTable::find compares exact paths and would miss a mount reached through a link.
    const QString target = MountTable::canonicalMountPath(mountPoint);
    if (MountTable::find(target))
        return fail(QStringLiteral("a volume is already mounted at ") + mountPoint);
    if (!QFileInfo(target).isDir())
        return fail(mountPoint + QStringLiteral(" is not a folder"));

    // gocryptfs goes into the background once the volume is mounted, so this returns while the
    // file system keeps running. -noexec stops programs stored in the volume from being executed.
    const ChildProcess::Result result = runHelper(
        gocryptfs, {QStringLiteral("-q"), QStringLiteral("-noexec"), QStringLiteral("--"), image, target},
        &*passphrase);
    if (statusOf(result) != 0)
        return fail(gocryptfsFailure(result));

    int mountedError = 0;
    int parentError = 0;
    const struct stat mounted = statOf(target, &mountedError);
    const struct stat parent = statOf(QFileInfo(target).path(), &parentError);
    // A mounted file system has a device number of its own. If the folder shows 8:1 and its parent
    // 8:1 too, it is still the plain folder; 0:52 against 8:1 means the volume is there.
    if (mountedError != 0 || parentError != 0 || mounted.st_dev == parent.st_dev)
        return fail(QStringLiteral("the volume did not appear at ") + mountPoint);
    // Prints the path as the caller gave it, not the resolved one. It is filled in last because a
    // "%1" inside it would be replaced by a later arg.
    print(stdout, QStringLiteral("%1:%2\tgocryptfs\t%3\n")
                      .arg(major(mounted.st_dev))
                      .arg(minor(mounted.st_dev))
                      .arg(mountPoint));
    return 0;
}

// Unmounts the volume; the mount folder and the image stay where they are.
int detach(const QString& mountPoint, bool force) {
    if (!isAbsolute(mountPoint))
        return usage(QStringLiteral("the mount point's path is not absolute"));
    // Looked up in the mount table rather than with stat, so that a volume whose gocryptfs process has died
    // (every stat of it fails) can still be detached.
    const QString target = MountTable::canonicalMountPath(mountPoint);
    const std::optional<MountTable::Entry> entry = MountTable::find(target);
    if (!entry)
        return fail(QStringLiteral("no volume is mounted at ") + mountPoint);
    // Only volumes of this tool: never unmount another file system because a path pointed at it.
    if (entry->type != QLatin1String("fuse.gocryptfs"))
        return fail(mountPoint + QStringLiteral(" is not a volume of this tool"));

    QStringList arguments{QStringLiteral("-u")};
    if (force)
        arguments << QStringLiteral("-z"); // lazily: the volume goes at once, busy files keep it alive unseen
    // The resolved path is passed on, the same one whose type was just checked.
    arguments << QStringLiteral("--") << target;
    const ChildProcess::Result result = runHelper(fusermount, arguments, nullptr);
    if (statusOf(result) != 0)
        return fail(helperFailure(fusermount, result));
    print(stdout, QStringLiteral("detached: ") + mountPoint + QLatin1Char('\n'));
    return 0;
}

} // namespace

namespace DiskImageTool {

int run(const QStringList& arguments) {
    // value gives an empty string for an empty list, which ends in the "no command" message below.
    const QString command = arguments.value(0);
    if (command == QLatin1String("create")) {
        const QStringList form{QStringLiteral("create"),
                               QStringLiteral("-type"),
                               QStringLiteral("SPARSEBUNDLE"),
                               QStringLiteral("-fs"),
                               QStringLiteral("APFS"),
                               QStringLiteral("-encryption"),
                               QStringLiteral("AES-256"),
                               QStringLiteral("-stdinpass"),
                               QStringLiteral("-volname"),
                               QString(),
                               QStringLiteral("-size"),
                               QString(),
                               QString()};
        if (!matchesForm(arguments, form))
            return usage(QStringLiteral("create: unexpected arguments"));
        // 9, 11 and 12 are the places of the empty strings in the form; the two must change
        // together.
        return create(arguments[9], arguments[11], arguments[12]);
    }
    if (command == QLatin1String("attach")) {
        const QStringList form{QStringLiteral("attach"),
                               QStringLiteral("-stdinpass"),
                               QStringLiteral("-nobrowse"),
                               QStringLiteral("-owners"),
                               QStringLiteral("on"),
                               QStringLiteral("-mountpoint"),
                               QString(),
                               QString()};
        if (!matchesForm(arguments, form))
            return usage(QStringLiteral("attach: unexpected arguments"));
        return attach(arguments[6], arguments[7]);
    }
    if (command == QLatin1String("detach")) {
        // The optional last word gives this command two lengths, so it is checked by hand. In
        // "detach -force" the word is taken as the folder and refused for not being absolute.
        if (arguments.size() == 2)
            return detach(arguments[1], false);
        if (arguments.size() == 3 && arguments[2] == QLatin1String("-force"))
            return detach(arguments[1], true);
        return usage(QStringLiteral("detach: unexpected arguments"));
    }
    return usage(command.isEmpty() ? QStringLiteral("no command")
                                   : QStringLiteral("unknown command: ") + command);
}

} // namespace DiskImageTool
