/*
 * Turns one request and a device on the item's bytes into one answer. The kind of work picks the
 * parser, and small helpers turn its result into an answer, an absent text or a null picture
 * becoming `nothing`. Most work leaves no state in the object; PDF work keeps the loaded document
 * with its bytes, buffer and key, so that later page requests can come without bytes. The process
 * has to be prepared before the first request, since decoders and engines are started there.
 */
#include "ContentWorker.h"

#include "HeifImage.h"
#include "HtmlTextReader.h"
#include "ImageTextExtractor.h"
#include "MinimalPdf.h"
#include "Platform/TypeIdentifiers.h"
#include "RtfTextReader.h"
#include "TextDecoding.h"
#include "TextExtractor.h"
#include "ThumbnailFactory.h"

#include <QImageReader>
#include <QPdfDocument>

extern "C" {
#include <libavutil/log.h>
}

using ContentProtocol::Answer;
using ContentProtocol::Request;
using ContentProtocol::Work;

namespace {

Answer nothing() {
    return {};
}

// An absent text keeps the default outcome, `nothing`, while a text that is present but empty
// still counts as done.
Answer textAnswer(std::optional<QString> text, bool cut = false) {
    Answer answer;
    if (!text)
        return answer;
    answer.outcome = Answer::Outcome::done;
    answer.payload = Answer::Payload::text;
    answer.text = std::move(*text);
    answer.cut = cut;
    return answer;
}

Answer pictureAnswer(QImage picture) {
    Answer answer;
    if (picture.isNull())
        return answer;
    answer.outcome = Answer::Outcome::done;
    answer.payload = Answer::Payload::picture;
    answer.picture = std::move(picture);
    return answer;
}

using ThumbnailFactory::wholeSource;

// Whatever does not conform to RTF is taken as HTML, and then only if its bytes decode as UTF-8;
// otherwise there is no text and the answer is `nothing`.
Answer richText(const Request& request, QIODevice& source) {
    const std::optional<QByteArray> bytes = wholeSource(source, ContentProtocol::regionSize);
    if (!bytes)
        return nothing();
    const qsizetype limit = qsizetype(request.characterLimit);
    std::optional<QString> text;
    if (TypeIdentifiers::conforms(request.typeIdentifier, TypeIdentifiers::rtf)) {
        text = RtfTextReader::read(*bytes, limit);
    } else if (const std::optional<QString> decoded = TextDecoding::utf8(*bytes)) {
        text = HtmlTextReader::read(*decoded, limit);
    }
    if (!text)
        return nothing();
    // A text longer than the limit is how a cut is recognised: with a limit of 100, 101 characters
    // are shortened to 100 and marked as cut, while exactly 100 pass unmarked.
    const bool cut = text->size() > limit;
    if (cut)
        text->truncate(limit);
    return textAnswer(std::move(text), cut);
}

// A one-page PDF with a line of text, which starts the PDF engine and its fonts.
QByteArray smallPdf() {
    // The references count this list from 1 (2 0 R is the page tree, 5 0 R the font), so the order
    // of the entries matters.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 36 >>\nstream\nBT /F1 12 Tf 20 50 Td (Dovevar) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return MinimalPdf::document(objects);
}

} // namespace

ContentWorker::ContentWorker() = default;

ContentWorker::~ContentWorker() {
    // The document reads from the buffer until it is closed.
    document_.reset();
}

void ContentWorker::prepareProcess(const QString& modelFolder) {
    // Decoders check each picture against the limits that the readers' callers set for it; the process-wide
    // limit only has to be no lower, and is set here once, before any decoder runs.
    QImageReader::setAllocationLimit(ThumbnailFactory::imageAllocationLimitMiB);
    // A damaged video is no news: the decoder's complaints about it would only fill the log.
    av_log_set_level(AV_LOG_FATAL);
    // Each plugin is loaded by a reader of its format; zeros long enough for any header keep them quiet.
    QByteArray zeros(64, '\0');
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QBuffer buffer(&zeros);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        (void)reader.canRead();
    }
    // The HEIF check after the model is made for its side effect: the first one given at least 12
    // bytes initialises libheif. Its length is passed explicitly because the header contains zero
    // bytes.
    ImageTextExtractor::loadModel(modelFolder);
    (void)HeifImage::canRead(QByteArrayView("\0\0\0\x18"
                                            "ftypheic\0\0\0\0",
                                            16));
    // The page is rendered as well as loaded, because drawing its line of text is what brings the
    // fonts into use.
    QByteArray pdf = smallPdf();
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    (void)document.render(0, QSize(20, 10));
    document.close();
}

// Text work reads the item whole first and runs no parser when that fails; thumbnails and previews
// are handed the device itself.
Answer ContentWorker::perform(const Request& request, QIODevice& source) {
    try {
        switch (request.work) {
        case Work::extractText: {
            const std::optional<QByteArray> bytes = wholeSource(source, TextExtractor::maximumInputBytes);
            return bytes ? textAnswer(TextExtractor::extract(*bytes, request.typeIdentifier)) : nothing();
        }
        case Work::recognizeText: {
            const std::optional<QByteArray> bytes = wholeSource(source, TextExtractor::maximumInputBytes);
            return bytes ? textAnswer(ImageTextExtractor::recognizeText(*bytes)) : nothing();
        }
        case Work::thumbnail:
            return pictureAnswer(ThumbnailFactory::picture(source, request.typeIdentifier));
        case Work::previewImage:
            return pictureAnswer(ThumbnailFactory::imagePicture(source, request.size));
        case Work::pdfLayout:
        case Work::pdfPage:
            return pdfWork(request, source);
        case Work::richText:
            return richText(request, source);
        case Work::sandboxReport:
            break; // the helper answers it itself
        }
    } catch (...) {
        // A parser that throws read nothing usable.
    }
    return nothing();
}

// A request with bytes replaces the kept document, and one without bytes uses it if the key
// matches. For example, a layout request with key 7 and bytes loads the PDF, a page request with
// key 7 and sourceSize 0 renders from it, and key 8 without bytes gets `needsSource` and leaves
// the kept document in place.
Answer ContentWorker::pdfWork(const Request& request, QIODevice& source) {
    if (request.sourceSize == 0) {
        if (!document_ || documentKey_ != request.documentKey) {
            Answer answer;
            answer.outcome = Answer::Outcome::needsSource;
            return answer;
        }
    } else {
        // The order matters: the document reads from the buffer, and the buffer points at the
        // bytes. The buffer must also be closed because setBuffer does nothing on an open one. If
        // reading the new bytes fails, no document is left, and a later request without bytes gets
        // `needsSource`.
        document_.reset();
        documentBuffer_.close();
        documentBytes_.clear();
        std::optional<QByteArray> bytes = wholeSource(source, pdfSourceLimit);
        if (!bytes)
            return nothing();
        // The bytes live in a member because the document goes on reading them through the buffer
        // after this request has ended.
        documentBytes_ = std::move(*bytes);
        documentBuffer_.setBuffer(&documentBytes_);
        documentBuffer_.open(QIODevice::ReadOnly);
        document_ = std::make_unique<QPdfDocument>();
        document_->load(&documentBuffer_);
        // A PDF that does not load, such as one that needs a password, is dropped so that no later
        // request finds it.
        if (document_->status() != QPdfDocument::Status::Ready) {
            document_.reset();
            return nothing();
        }
        // After a failed load the previous key remains, but the check above tests for a document
        // first, so that key matches nothing.
        documentKey_ = request.documentKey;
    }
    const int pages = document_->pageCount();
    if (request.work == Work::pdfLayout) {
        // Too many pages give no layout at all, not a shortened one; the document stays loaded.
        if (pages > ContentProtocol::maximumPageCount)
            return nothing();
        Answer answer;
        answer.outcome = Answer::Outcome::done;
        answer.payload = Answer::Payload::pages;
        for (int page = 0; page < pages; ++page)
            answer.pageSizes.append(document_->pagePointSize(page));
        return answer;
    }
    // Pages count from 0: of 5 pages, 4 is the last one rendered and 5 gives `nothing`.
    if (request.page >= pages)
        return nothing();
    return pictureAnswer(document_->render(request.page, request.size));
}
