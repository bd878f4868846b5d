#pragma once

#include <QString>

// The application's folders: its own folder (which holds the vault folder "PrimaryVault" and the preview
// folder "preview.noindex") and the private temporary folder. Every folder made here is the user's alone
// (mode 0700); an existing preview or temporary folder is tightened to it, and one that cannot be made
// private is refused. Failures are thrown as std::system_error with the system's description and the path.
class ModelFolders {
public:
    // Empty folders mean the production ones: ~/.local/share/org.dovevar.Dovevar and
    // PrivateFolders::temporary().
    explicit ModelFolders(QString applicationFolder = {}, QString temporaryFolder = {});

    // Created when missing.
    QString applicationSupportFolder() const;
    // The vault folder inside the application folder (which is created; the vault folder is not).
    QString vaultFolder() const;
    // Created when missing.
    QString previewFolder() const;
    QString temporaryFolder() const;

private:
    QString applicationFolder_;
    QString temporaryFolder_;
};
