/*
 * Turns a vault item, or a readable copy of it on disk, into something to show: a picture, the
 * page sizes of a PDF, one PDF page or text. The preview methods return a future at once and do
 * the work in a job on content_, where a Request and a ContentSource go to the helper. previewText
 * first decrypts on the vault's queue and only then moves to content_. The two PDF methods belong
 * together: the caller passes both the same number from newPreviewDocument, so that pages can be
 * drawn without sending the bytes each time. Failures come back in the result's failed flag.
 */
#include "VaultViewModel.h"

#include "PreviewText.h"

#include "ContentSource.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/TypeIdentifiers.h"

#include <atomic>

// The detail view's previews: every file is parsed by the side content helper, off the main thread and out
// of this process; plain text alone is decoded here, also off the main thread.

namespace {

using ContentProtocol::Request;
using ContentProtocol::Work;

// The source of a preview, as the helper reads it.
std::unique_ptr<ContentSource> sourceOf(const VaultViewModel::PreviewSource& preview) {
    // The copy on disk goes first; without a path the bytes in memory are the source, even when
    // there are none.
    if (!preview.copyPath.isEmpty())
        return std::make_unique<FileSource>(preview.copyPath);
    return std::make_unique<ByteSource>(preview.bytes);
}

// The value stays at its default, so a caller must look at failed before it takes an empty value
// for an empty file.
template <class T>
VaultViewModel::PreviewResult<T> failedPreview() {
    VaultViewModel::PreviewResult<T> result;
    result.failed = true;
    return result;
}

// The largest box a picture may be asked for in: within the helper's limit on either side, which also keeps
// its pixels within the shared region.
static_assert(qint64(ContentProtocol::maximumPictureSide) * ContentProtocol::maximumPictureSide * 4 <=
              ContentProtocol::regionSize);
// Each side is clamped by itself, so a box that is too wide changes its proportions. The lower
// bound catches an empty box from a view not laid out yet: 0 by 0 becomes 1 by 1.
QSize boundedBox(QSize box) {
    return box.boundedTo({ContentProtocol::maximumPictureSide, ContentProtocol::maximumPictureSide})
        .expandedTo({1, 1});
}

// Tells three cases apart: a failure of the helper gives a failed preview, a result gives its
// picture, and an answer without a result gives a default value that is not marked failed.
VaultViewModel::PreviewResult<QImage> pictureOf(const ContentHelper::Outcome& outcome) {
    if (outcome.failure != ContentHelper::Failure::none)
        return failedPreview<QImage>();
    VaultViewModel::PreviewResult<QImage> result;
    if (outcome.result())
        result.value = outcome.result()->picture;
    return result;
}

// Decides whether textOf asks the helper first or decodes the bytes right here.
bool isRichText(const QString& typeIdentifier) {
    for (const QStringView rich : {TypeIdentifiers::rtf, TypeIdentifiers::html, TypeIdentifiers::xml}) {
        if (TypeIdentifiers::conforms(typeIdentifier, rich))
            return true;
    }
    return false;
}

// The text of a file's first bytes (`cut`: the file goes on): RTF, HTML and XML as the helper reads them,
// anything else, or a document the helper finds no text in, decoded here.
VaultViewModel::PreviewResult<VaultViewModel::PreviewedText> textOf(ContentHelper& helper,
                                                                    const CancellationFlag& cancelled,
                                                                    const QByteArray& bytes,
                                                                    const QString& typeIdentifier, bool cut) {
    VaultViewModel::PreviewResult<VaultViewModel::PreviewedText> result;
    if (isRichText(typeIdentifier)) {
        Request request;
        request.work = Work::richText;
        request.typeIdentifier = typeIdentifier;
        request.characterLimit = ContentProtocol::maximumTextCharacters;
        ByteSource source(bytes);
        const ContentHelper::Outcome outcome = helper.perform(request, &source, &cancelled);
        // A failed helper call ends the preview; there is no second try at decoding here. Only a
        // call that went through without a result falls to the decoding below, which would show
        // the markup as plain text.
        if (outcome.failure != ContentHelper::Failure::none)
            return failedPreview<VaultViewModel::PreviewedText>();
        if (outcome.result()) {
            // The text counts as cut for either of two reasons: the bytes were only the start of
            // the file, or the helper cut the text it gave back.
            result.value = {outcome.result()->text, cut || outcome.result()->cut};
            return result;
        }
    }
    // A cut at a fixed byte count can fall inside a multi-byte character, so the start of a file
    // is decoded by a function of its own.
    result.value = {cut ? PreviewText::decodePrefix(bytes) : PreviewText::decode(bytes), cut};
    return result;
}

} // namespace

// The first number is 1, so 0 is not handed out as a document. The counter is atomic, so two
// threads asking at once still get different numbers; they are unique within this process only.
quint64 VaultViewModel::newPreviewDocument() {
    static std::atomic<quint64> last{0};
    return ++last;
}

QFuture<VaultViewModel::PreviewResult<QImage>> VaultViewModel::previewImage(PreviewSource source, QSize box) {
    // The job owns its source and the bounded box, since it may run after the caller's own values
    // are gone.
    return content_->run([source = std::move(source),
                          box = boundedBox(box)](ContentHelper& helper, const CancellationFlag& cancelled) {
        Request request;
        request.work = Work::previewImage;
        request.size = box;
        // perform gets a bare pointer, so this local owner has to last until the call returns.
        const std::unique_ptr<ContentSource> bytes = sourceOf(source);
        return pictureOf(helper.perform(request, bytes.get(), &cancelled));
    });
}

QFuture<VaultViewModel::PreviewResult<QList<QSizeF>>> VaultViewModel::pdfLayout(PreviewSource source,
                                                                                quint64 document) {
    return content_->run(
        [source = std::move(source), document](ContentHelper& helper, const CancellationFlag& cancelled) {
            Request request;
            request.work = Work::pdfLayout;
            // The same key must come with the later pdfPage calls; it is how they name this
            // document without its bytes.
            request.documentKey = document;
            const std::unique_ptr<ContentSource> bytes = sourceOf(source);
            const ContentHelper::Outcome outcome = helper.perform(request, bytes.get(), &cancelled);
            if (outcome.failure != ContentHelper::Failure::none)
                return failedPreview<QList<QSizeF>>();
            // An answer without a result leaves the list of page sizes at its default and is not
            // marked failed.
            PreviewResult<QList<QSizeF>> result;
            if (outcome.result())
                result.value = outcome.result()->pageSizes;
            return result;
        });
}

QFuture<VaultViewModel::PreviewResult<QImage>> VaultViewModel::pdfPage(PreviewSource source, quint64 document,
                                                                       int page, QSize pixels) {
    return content_->run([source = std::move(source), document, page, pixels = boundedBox(pixels)](
                             ContentHelper& helper, const CancellationFlag& cancelled) {
        Request request;
        request.work = Work::pdfPage;
        request.documentKey = document;
        request.page = page;
        request.size = pixels;
        // The helper keeps the document it read last: its bytes go over again only when it no longer does.
        ContentHelper::Outcome outcome = helper.perform(request, nullptr, &cancelled);
        // The request is repeated unchanged but for its source, and only once. Whatever the second
        // call returns, even another needsSource, goes to pictureOf as it is. A first call that
        // failed without an answer is not repeated.
        if (outcome.answer && outcome.answer->outcome == ContentProtocol::Answer::Outcome::needsSource) {
            const std::unique_ptr<ContentSource> bytes = sourceOf(source);
            outcome = helper.perform(request, bytes.get(), &cancelled);
        }
        return pictureOf(outcome);
    });
}

QFuture<VaultViewModel::PreviewResult<VaultViewModel::PreviewedText>>
VaultViewModel::previewText(const VaultItem& item) {
    // A QPromise cannot be copied, so the callbacks below share one. Each path through them has to
    // call answer once: without it the caller's future would never finish.
    auto promise = std::make_shared<QPromise<PreviewResult<PreviewedText>>>();
    promise->start();
    const auto answer = [promise](PreviewResult<PreviewedText> result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    if (!vault_) {
        answer(failedPreview<PreviewedText>());
        return promise->future();
    }
    scheduleAutoLock();
    // Only the first previewTextBytes are decrypted: a larger file is shown cut.
    runVaultWork(
        [vault = vault_, item] {
            const std::unique_ptr<EncryptedFileStore::RangeReader> reader = vault->contentReader(item);
            // The buffer is not filled with zeros first, which is sound only because a read that
            // fails throws below, before the bytes can be used.
            QByteArray bytes(qsizetype(std::min<qint64>(reader->size(), previewTextBytes)),
                             Qt::Uninitialized);
            if (!reader->read(0, bytes.size(), bytes.data()))
                throw VaultError(VaultError::Case::integrityCheckFailed);
            // The comparison is strict: a file of exactly previewTextBytes is read whole and not
            // marked as cut.
            return std::pair(bytes, reader->size() > previewTextBytes);
        },
        [this, answer, type = item.typeIdentifier](std::pair<QByteArray, bool> read) {
            // The vault's part is over here. The conversion runs on content_, so a slow document
            // does not hold up the vault's queue.
            continueOnMainThread(content_->run([read = std::move(read), type](
                                                   ContentHelper& helper, const CancellationFlag& cancelled) {
                return textOf(helper, cancelled, read.first, type, read.second);
            }),
                                 this, [answer](QFuture<PreviewResult<PreviewedText>> converted) {
                                     answer(converted.result());
                                 });
        },
        [this, answer](const std::exception_ptr& error) {
            present(error);
            answer(failedPreview<PreviewedText>());
        },
        // Read before a lock: the plaintext is no longer anyone's to see.
        [answer](std::pair<QByteArray, bool>& read) {
            SymmetricCrypto::wipe(read.first);
            answer(failedPreview<PreviewedText>());
        });
    return promise->future();
}

QFuture<VaultViewModel::PreviewResult<VaultViewModel::PreviewedText>>
VaultViewModel::previewTextOfCopy(const QString& path, const QString& typeIdentifier) {
    // A copy on disk needs no open vault and no decryption, so the reading and the conversion fit
    // in one job on content_. The limit is the same as in previewText, and so is the meaning of
    // cut.
    return content_->run([path, typeIdentifier](ContentHelper& helper, const CancellationFlag& cancelled) {
        FileSource file(path);
        QByteArray bytes(qsizetype(std::min<qint64>(file.size(), previewTextBytes)), Qt::Uninitialized);
        if (!file.isOpen() || !file.read(0, bytes.size(), bytes.data()))
            return failedPreview<PreviewedText>();
        return textOf(helper, cancelled, bytes, typeIdentifier, file.size() > previewTextBytes);
    });
}
