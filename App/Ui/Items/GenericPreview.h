#pragma once

#include "Records/LibraryRecords.h"

#include <QWidget>

class QMediaPlayer;
class QVBoxLayout;
class VaultViewModel;

// The in-app preview of a decrypted copy for everything the detail view does not show from memory: types
// it has no view of its own for, and items above the in-memory limit. Images, PDFs, audio and video, and
// text are shown here; anything else gets a card with the type's symbol, the name, the kind and the size.
// Images, PDFs and text are read by the content helper, off the main thread. It never hands the file to
// another program: a copy opened elsewhere would leave plaintext in that program's recent files and caches.
class GenericPreview : public QWidget {
    Q_OBJECT
public:
    enum class Kind { image, pdf, media, text, card };

    GenericPreview(VaultViewModel& model, const QString& path, const VaultItem& item,
                   QWidget* parent = nullptr);

    // How an item of that type is shown.
    static Kind kindFor(const QString& typeIdentifier);
    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }
    // The shown content, once it arrived (the helper's picture, page or text, or the card it fell back to).
    QWidget* content() const { return content_; }

Q_SIGNALS:
    void contentChanged();

private:
    QWidget* makeCard(const VaultItem& item);
    QWidget* makeMedia(bool video);
    void display(QWidget* content);
    // What a preview that could not be made falls back to.
    void showCard(const VaultItem& item);

    QString path_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    Kind kind_;
    QMediaPlayer* player_ = nullptr;
};
