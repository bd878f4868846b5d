#pragma once

#include "Records/VaultConfiguration.h"

#include <QDialog>
#include <QFuture>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;
class SettingsSection;
class TextLabel;
class VaultViewModel;
class ViewModelAccess;

// The settings sheet of an unlocked vault: the open vault's configuration, edited in place (every change is
// saved at once; "Done" only closes), and the entries to the sensitive operations of the model. It is built
// afresh, from the model's configuration, each time it is shown, and loading writes nothing.
class SettingsView : public QDialog {
    Q_OBJECT
public:
    explicit SettingsView(VaultViewModel& model, QWidget* parent = nullptr);
    ~SettingsView() override;
    // Opens a new sheet over the window of `parent`; it deletes itself when closed.
    static SettingsView* present(VaultViewModel& model, QWidget* parent);

    // The size it opens at; it can be resized, down to the minimum height (the sections scroll), and is
    // never larger than the room on the screen.
    static constexpr int width = 520;
    static constexpr int height = 600;
    static constexpr int minimumHeight = 360;

    QList<SettingsSection*> sections() const;
    SettingsSection* section(const QString& header) const;
    // The configuration the screen's controls hold, as the next save stores it (before sanitising).
    VaultConfiguration editedConfiguration() const;
    // The last save's outcome (true when stored).
    QFuture<bool> lastSave() const { return lastSave_; }

private:
    void buildSecurity(SettingsSection* section);
    void buildTrashAndVersions(SettingsSection* section);
    void buildImporting(SettingsSection* section);
    void buildSearch(SettingsSection* section);
    void buildConcealment(SettingsSection* section);
    void buildPassphrase(SettingsSection* section);
    void load();
    void watchChanges();
    void save();
    void refreshRows();
    // Turning the erase confirmation off is itself guarded by the passphrase; turning it on is not.
    void confirmForSensitiveToggled(bool on);

    VaultViewModel& model_;
    ViewModelAccess* access_;
    QWidget* content_;
    QFuture<bool> lastSave_;

    QComboBox* autoLock_ = nullptr;
    QComboBox* lockWhenLeaving_ = nullptr;
    TextLabel* lockWhenLeavingCaption_ = nullptr;
    QComboBox* quickUnlockExpiry_ = nullptr;
    QCheckBox* confirmForSensitive_ = nullptr;
    QComboBox* trashRetention_ = nullptr;
    QComboBox* versionLimit_ = nullptr;
    QCheckBox* deleteOriginals_ = nullptr;
    TextLabel* deleteOriginalsCaption_ = nullptr;
    QCheckBox* contentSearch_ = nullptr;
    QWidget* contentSearchOn_ = nullptr;
    QWidget* indexingLine_ = nullptr;
    QLabel* indexingText_ = nullptr;
    QCheckBox* imageTextSearch_ = nullptr;
    TextLabel* imageTextCaption_ = nullptr;
    TextLabel* contentSearchOffCaption_ = nullptr;
    QComboBox* disguise_ = nullptr;
    QWidget* decoyGroup_ = nullptr;
    QLineEdit* decoyCode_ = nullptr;
    QLabel* decoyHint_ = nullptr;
    QLabel* decoyHintSymbol_ = nullptr;
    bool lockOnBackground_ = true;
    bool lockOnFocusLoss_ = true;
};
