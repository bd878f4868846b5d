/*
 * Drives an external disk-image tool as a child process to create, attach and detach an encrypted
 * volume, and turns the tool's failures into VaultError::diskImageFailure. Each operation builds
 * an argument list with absolute paths and hands it to run(), which returns the exit status and
 * decoded output for the caller to judge. Mount state comes from stat() rather than from the tool,
 * so detachIfMounted() can check it before and after its detach. The tool path, set at
 * construction, is the one piece of state.
 */
#include "SparseBundleManager.h"

#include "Platform/ChildProcess.h"
#include "Platform/FileOps.h"
#include "VaultError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

QString launchFailure(const QString& description) {
    return QStringLiteral("could not launch hdiutil: ") + description;
}

// URLs handed to the tool are always absolute, so a relative name can never be read as one of its options.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

void createFolders(const QString& path) {
    const FileOps::Status status = FileOps::makeFolders(path);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not create folder ") + path +
                                         QStringLiteral(": ") + status.description());
}

// Output that is not valid UTF-8 reads as the empty text.
QString decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() converts lazily, so storing its result as a QString forces the conversion before
    // hasError() is asked; with auto the error would be missed.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Tab plus the Unicode space separators, which include the no-break space; line feeds and carriage
// returns are control characters and do not count.
bool isInlineSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimInlineSpace(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isInlineSpace(text[begin]))
        ++begin;
    while (end > begin && isInlineSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString SparseBundleManager::defaultToolPath() {
    // The link resolves to the real binary, so starting the application through a symlink
    // elsewhere still finds the tool in the binary's own folder.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(executable).path() + QLatin1Char('/') + toolName();
}

SparseBundleManager::SparseBundleManager() : hdiutil_(defaultToolPath()) {}

SparseBundleManager::SparseBundleManager(QString toolPath) : hdiutil_(std::move(toolPath)) {}

bool SparseBundleManager::bundleExists(const QString& path) {
    return FileOps::exists(path);
}

// Throws when the tool cannot be started; a tool that ran and failed is reported through the
// status, which callers must check.
SparseBundleManager::RunResult SparseBundleManager::run(const QStringList& arguments,
                                                        const SecureBytes* input) const {
    const ChildProcess::Secret secret{input ? input->data() : nullptr, input ? input->size() : 0};
    const ChildProcess::Result child =
        ChildProcess::run(hdiutil_, arguments, input ? &secret : nullptr, ChildProcess::Output::keep);
    if (!child.started)
        throw VaultError::diskImageFailure(launchFailure(child.launchError));
    RunResult result;
    result.output = decodeUtf8(child.output);
    result.errorOutput = decodeUtf8(child.errorOutput);
    // Callers take 0 as success, so a crash reported with exit code 0 becomes -1.
    if (child.crashed)
        result.status = child.exitCode != 0 ? child.exitCode : -1; // the signal, never 0
    else
        result.status = child.exitCode;
    return result;
}

void SparseBundleManager::create(const QString& bundlePath, const SecureBytes& passphrase,
                                 const QString& size, const QString& volumeName) const {
    const QString path = absolute(bundlePath);
    // Checked before the parent folder is made, so a refused call changes nothing on disk.
    if (bundleExists(path))
        throw VaultError::diskImageFailure(QStringLiteral("Sparse bundle already exists"));
    createFolders(QFileInfo(path).path());
    const RunResult result =
        run({QStringLiteral("create"), QStringLiteral("-type"), QStringLiteral("SPARSEBUNDLE"),
             QStringLiteral("-fs"), QStringLiteral("APFS"), QStringLiteral("-encryption"),
             QStringLiteral("AES-256"), QStringLiteral("-stdinpass"), QStringLiteral("-volname"), volumeName,
             QStringLiteral("-size"), size, path},
            &passphrase);
    if (result.status != 0)
        throw VaultError::diskImageFailure(QStringLiteral("create failed: ") + result.errorOutput);
}

SparseBundleManager::MountInfo SparseBundleManager::attach(const QString& bundlePath,
                                                           const SecureBytes& passphrase,
                                                           const QString& mountPoint) const {
    const QString path = absolute(bundlePath);
    if (!bundleExists(path))
        throw VaultError::diskImageFailure(QStringLiteral("Sparse bundle not found"));
    const QString mount = absolute(mountPoint);
    createFolders(mount);
    const RunResult result =
        run({QStringLiteral("attach"), QStringLiteral("-stdinpass"), QStringLiteral("-nobrowse"),
             QStringLiteral("-owners"), QStringLiteral("on"), QStringLiteral("-mountpoint"), mount, path},
            &passphrase);
    if (result.status != 0)
        throw VaultError::diskImageFailure(QStringLiteral("attach failed: ") + result.errorOutput);
    // The mount point goes back as the caller spelled it, although the tool was given the absolute
    // form.
    return {mountPoint, parseDevice(result.output)};
}

// A blank line followed by "/dev/disk4 ", a tab and "APFS" gives "/dev/disk4": the blank line is
// skipped, the first tab field taken and its trailing space trimmed. A first line of nothing but
// tabs gives an empty string, not nullopt.
std::optional<QString> SparseBundleManager::parseDevice(const QString& output) {
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList fields = lines.first().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    return trimInlineSpace(fields.isEmpty() ? QString() : fields.first());
}

void SparseBundleManager::detach(const QString& mountPoint, bool force) const {
    QStringList arguments{QStringLiteral("detach"), absolute(mountPoint)};
    if (force)
        arguments << QStringLiteral("-force");
    const RunResult result = run(arguments, nullptr);
    if (result.status == 0)
        return;
    if (force)
        throw VaultError::diskImageFailure(QStringLiteral("detach failed: ") + result.errorOutput);
    // The recursion ends after one step, since a forced call that fails throws above instead of
    // coming here.
    detach(mountPoint, true);
}

bool SparseBundleManager::isMounted(const QString& folder) const {
    const QString path = absolute(folder);
    struct stat own;
    if (::stat(QFile::encodeName(path).constData(), &own) != 0 || !S_ISDIR(own.st_mode))
        return false;
    QString parent = path;
    // With a trailing slash left on, the folder would come out as its own parent. "/mnt/vault/" is
    // cut to "/mnt/vault", whose last slash at index 4 leaves "/mnt"; for "/vault" the slash is at
    // 0, so the parent is "/".
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    const qsizetype slash = parent.lastIndexOf(QLatin1Char('/'));
    parent = slash > 0 ? parent.left(slash) : QStringLiteral("/");
    struct stat above;
    if (::stat(QFile::encodeName(parent).constData(), &above) != 0)
        return false;
    return own.st_dev != above.st_dev;
}

bool SparseBundleManager::detachIfMounted(const QString& mountPoint) const {
    if (!isMounted(mountPoint))
        return false;
    try {
        detach(mountPoint, true);
    } catch (const VaultError&) {
        // A volume that refuses to go is reported by the answer below.
    }
    // The file system decides, not the tool's exit status: the answer is true even when detach
    // threw, provided the volume is gone.
    return !isMounted(mountPoint);
}
