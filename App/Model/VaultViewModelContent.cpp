#include "VaultViewModel.h"

#include "ContentSource.h"
#include "PreviewKind.h"
#include "ThumbnailFactory.h"
#include "ThumbnailImage.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/FileOps.h"

namespace {

// A future that its operation answers once, from whichever path ends it.
template <class T>
struct Answer {
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    Answer() { promise->start(); }
    QFuture<T> future() const { return promise->future(); }
    void operator()(T value) const {
        promise->addResult(std::move(value));
        promise->finish();
    }
};

// What an item's thumbnail is made from: new contents come with a new salt, and a new kind may read them
// differently.
QByteArray thumbnailSource(const VaultItem& item) {
    return item.fileSalt + '\0' + item.typeIdentifier.toUtf8() + '\0' + QByteArray::number(item.byteSize);
}

} // namespace

QFuture<std::optional<QImage>> VaultViewModel::thumbnail(const VaultItem& item) {
    const Answer<std::optional<QImage>> answer;
    if (std::optional<QImage> cached = thumbnailCache_.object(item.id)) {
        answer(std::move(cached));
        return answer.future();
    }
    // A thumbnail that could not be made is not tried again, decrypting the item each time the library
    // changes, until the item has changed.
    if (!vault_ || thumbnailFailures_.value(item.id) == thumbnailSource(item)) {
        answer(std::nullopt);
        return answer.future();
    }
    struct Loaded {
        QImage image;
        bool generated = false;
    };
    // Decoded on the queue as well: the main thread only files the image away.
    runVaultWork(
        [vault = vault_, item, helper = content_->queueHelper(), parsing = content_->cancellation()] {
            Loaded loaded;
            try {
                if (const std::optional<QByteArray> stored = vault->thumbnail(item)) {
                    loaded.image = ThumbnailImage::decode(*stored);
                    if (!loaded.image.isNull())
                        return loaded;
                }
            } catch (...) {
                // An unreadable stored thumbnail is made again.
            }
            const std::optional<QByteArray> made = makeThumbnailData(item, *vault, *helper, *parsing);
            if (!made)
                return loaded;
            loaded.image = ThumbnailImage::decode(*made);
            if (loaded.image.isNull())
                return loaded;
            try {
                vault->storeThumbnail(*made, item);
            } catch (...) {
                // Made again at a later display.
            }
            loaded.generated = true;
            return loaded;
        },
        [this, id = item.id, source = thumbnailSource(item), answer](const Loaded& loaded) {
            if (loaded.image.isNull()) {
                thumbnailFailures_.insert(id, source);
                answer(std::nullopt);
                return;
            }
            thumbnailFailures_.remove(id);
            thumbnailCache_.setObject(loaded.image, id, ThumbnailImage::cost(loaded.image));
            // The lists learn that the item has a stored thumbnail now, together with the others made
            // meanwhile: a grid scrolled through new photographs makes dozens a second.
            if (loaded.generated && !thumbnailRefresh_.isActive())
                thumbnailRefresh_.start();
            answer(loaded.image);
        },
        [answer](const std::exception_ptr&) { answer(std::nullopt); },
        [answer](Loaded&) { answer(std::nullopt); });
    return answer.future();
}

std::optional<QByteArray> VaultViewModel::makeThumbnailData(const VaultItem& item, Vault& vault,
                                                            ContentHelper& helper,
                                                            const CancellationFlag& cancelled) {
    // Documents have no thumbnail: decrypting one to find that out would be for nothing.
    if (!ThumbnailFactory::canMakeThumbnail(item.typeIdentifier))
        return std::nullopt;
    // Declared before the source that shares them, so that they are wiped once the source has let them go.
    QByteArray contents;
    const SymmetricCrypto::WipeAtExit wiped(contents);
    std::unique_ptr<ContentSource> source;
    if (PreviewKind::of(item) == PreviewKind::image) {
        try {
            contents = vault.contents(item);
            source = std::make_unique<ByteSource>(contents);
        } catch (...) {
            // Read record by record below instead.
        }
    }
    if (!source) {
        // A video, or an image too large for memory: the helper reads what it needs of it, decrypted record
        // by record as it asks; nothing of it is copied, to memory or to disk.
        std::shared_ptr<EncryptedFileStore::RangeReader> reader;
        try {
            reader = vault.contentReader(item);
        } catch (...) {
            return std::nullopt;
        }
        source = std::make_unique<ReadingSource>(reader->size(),
                                                 [reader](qint64 offset, qint64 length, char* into) {
                                                     return reader->read(offset, length, into);
                                                 });
    }
    return renderThumbnail(helper, *source, item.typeIdentifier, cancelled);
}

std::optional<QByteArray> VaultViewModel::renderThumbnail(ContentHelper& helper, ContentSource& source,
                                                          const QString& typeIdentifier,
                                                          const CancellationFlag& cancelled) {
    ContentProtocol::Request request;
    request.work = ContentProtocol::Work::thumbnail;
    request.typeIdentifier = typeIdentifier;
    const ContentHelper::Outcome outcome = helper.perform(request, &source, &cancelled);
    // The picture is encoded here: what the vault stores, and later decodes, is never the helper's own bytes.
    return outcome.result() ? ThumbnailFactory::jpegData(outcome.result()->picture) : std::nullopt;
}

QFuture<std::optional<QByteArray>> VaultViewModel::data(const VaultItem& item) {
    const Answer<std::optional<QByteArray>> answer;
    if (!vault_) {
        answer(std::nullopt);
        return answer.future();
    }
    scheduleAutoLock();
    runVaultWork([vault = vault_, item] { return vault->contents(item); },
                 [answer](const QByteArray& contents) { answer(contents); },
                 [this, answer](const std::exception_ptr& error) {
                     present(error);
                     answer(std::nullopt);
                 },
                 // Read before a lock: the plaintext is no longer anyone's to see.
                 [answer](QByteArray& contents) {
                     SymmetricCrypto::wipe(contents);
                     answer(std::nullopt);
                 });
    return answer.future();
}

QFuture<std::optional<QString>> VaultViewModel::temporaryFile(const VaultItem& item) {
    const Answer<std::optional<QString>> answer;
    if (!vault_) {
        answer(std::nullopt);
        return answer.future();
    }
    scheduleAutoLock();
    QString folder;
    try {
        folder = locations_.previewFolder();
    } catch (const std::exception&) {
        present(std::current_exception());
        answer(std::nullopt);
        return answer.future();
    }
    runVaultWork([vault = vault_, item, folder] { return vault->decryptToTemporaryFile(item, folder); },
                 [answer](const QString& path) { answer(path); },
                 [this, answer](const std::exception_ptr& error) {
                     present(error);
                     answer(std::nullopt);
                 },
                 // Decrypted after the vault was locked: the copy must not outlive the lock.
                 [answer](QString& path) {
                     FileOps::remove(path);
                     answer(std::nullopt);
                 });
    return answer.future();
}

QFuture<bool> VaultViewModel::moveToTrash(const QList<VaultItem>& items) {
    for (const VaultItem& item : items)
        thumbnailCache_.removeObject(item.id);
    return runLibraryEdit([vault = vault_, items] { vault->trashItems(items); });
}

std::optional<VaultItem> VaultViewModel::item(const QString& id) const {
    return library_->item(id);
}
