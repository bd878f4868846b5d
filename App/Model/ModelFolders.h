#pragma once

#include <QString>
#include <QStringList>

// The application's folders: its own folder (which holds the vault folder "PrimaryVault"), the preview
// folder "preview.noindex" and the private temporary folder. Every folder made here is the user's alone
// (mode 0700); an existing preview or temporary folder is tightened to it, and one that cannot be made
// private is refused. Failures are thrown as std::system_error with the system's description and the path.
class ModelFolders {
public:
    // Empty folders mean the production ones: ~/.local/share/org.dovevar.Dovevar,
    // PrivateFolders::temporary() and $XDG_RUNTIME_DIR/org.dovevar.Dovevar.
    explicit ModelFolders(QString applicationFolder = {}, QString temporaryFolder = {},
                          QString runtimeFolder = {});

    // Created when missing.
    QString applicationSupportFolder() const;
    // The vault folder inside the application folder (which is created; the vault folder is not).
    QString vaultFolder() const;
    // Where decrypted copies go, created when missing: in the runtime folder, which lives in memory, so that
    // no crash or power cut leaves a copy on the disk; without one, in the application folder.
    QString previewFolder() const;
    // Every place a preview folder may be (the runtime one and the application folder's), for emptying.
    QStringList previewFolders() const;
    QString temporaryFolder() const;

private:
    // The application's folder in the runtime folder; empty when the session has none.
    QString runtimeFolder() const;

    QString applicationFolder_;
    QString temporaryFolder_;
    QString runtimeFolder_;
};
