#pragma once

#include "Records/LibraryRecords.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class ActionButton;
class QAction;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class VaultViewModel;

// The sheet that shows one stored file: its contents decrypted inside the application (an image, a PDF,
// text, or the generic preview of a decrypted copy for every other type and for large files), its name and
// size, its tags, and its versions; it exports, replaces, strips the history of, or trashes the item.
//
// The header and the preview keep the record the sheet was opened with; the versions button follows the
// model's current record. Every edit goes through the model by the item's id, so the vault changes only
// what the edit names, whatever happened to the item since the sheet opened.
class ItemDetailView : public QDialog {
    Q_OBJECT
public:
    ItemDetailView(VaultViewModel& model, const VaultItem& item, QWidget* parent);
    ~ItemDetailView() override;

    enum class Preview { loading, failed, image, pdf, text, generic };
    Preview preview() const { return preview_; }
    QWidget* previewWidget() const;
    const VaultItem& item() const { return item_; }
    // The model's record of the item (live or trashed), else the one the sheet opened with.
    VaultItem currentItem() const;

    void saveTags();
    void exportItem();
    void replaceContents();
    // Asks first: the earlier versions cannot be had back.
    void discardHistory();
    void confirmTrash();
    void showVersions();

    static QString versionsTitle(qsizetype count);

Q_SIGNALS:
    // The preview area changed (contents arrived, or the load failed).
    void previewChanged();

protected:
    void done(int result) override;

private:
    QWidget* makeHeader();
    QWidget* makeTagsRow();
    void loadPreview();
    void showContents(const QByteArray& contents);
    void showCopy(const QString& path);
    void showFailure();
    void setPreview(Preview preview, QWidget* widget);
    void releasePreview();
    void updateVersionControls();

    VaultViewModel& model_;
    const VaultItem item_;
    Preview preview_ = Preview::loading;
    QStackedWidget* area_ = nullptr;
    std::optional<QString> scratchPath_;
    bool released_ = false;
    ActionButton* versionsButton_ = nullptr;
    QToolButton* moreButton_ = nullptr;
    QAction* discardAction_ = nullptr;
    QLineEdit* tagField_ = nullptr;
    ActionButton* saveTagsButton_ = nullptr;
};
