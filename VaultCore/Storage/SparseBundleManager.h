#pragma once

#include "Platform/SecureBytes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Creates, attaches and detaches the vault's encrypted volume by running the disk-image tool, and tells
// whether a folder is a mount point. The passphrase reaches the tool only through its standard input, never
// its command line. The manager keeps no state: whether a volume is attached is read from the file system on
// each call.
class SparseBundleManager {
public:
    // The tool that is built and installed beside the application.
    static QString toolName() { return QStringLiteral("dovevar-diskimage"); }
    // The tool next to the running executable. It is never looked up on a search path, so nothing in the
    // environment can put another program in its place.
    static QString defaultToolPath();

    struct MountInfo {
        QString mountPoint;
        // The first field of the tool's first non-empty output line; none when it printed no such line.
        std::optional<QString> device;
    };

    struct RunResult {
        std::int32_t status = 0;
        QString output;
        QString errorOutput;
    };

    SparseBundleManager();
    // Tests point this at a stand-in script.
    explicit SparseBundleManager(QString toolPath);

    const QString& hdiutil() const { return hdiutil_; }

    void create(const QString& bundlePath, const SecureBytes& passphrase, const QString& size,
                const QString& volumeName) const;
    MountInfo attach(const QString& bundlePath, const SecureBytes& passphrase,
                     const QString& mountPoint) const;
    // A plain detach that fails is retried once, forced.
    void detach(const QString& mountPoint, bool force) const;
    // True when the folder is the root of another file system than its parent's.
    bool isMounted(const QString& folder) const;
    // Closes a volume that an earlier run left attached at the mount point: true when one was mounted there
    // and is gone now. Runs nothing when the folder is missing or an ordinary folder; never throws.
    bool detachIfMounted(const QString& mountPoint) const;

    static bool bundleExists(const QString& path);

private:
    // The device field of the tool's attach output.
    static std::optional<QString> parseDevice(const QString& output);
    RunResult run(const QStringList& arguments, const SecureBytes* input) const;

    QString hdiutil_;
};
