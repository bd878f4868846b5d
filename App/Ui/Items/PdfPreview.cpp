/*
 * Connects a page view to the model's PDF calls. load() asks for the page sizes first; once they
 * arrive the page view lays itself out and, as it paints, requests pictures through the callback
 * given to it here. Both kinds of request carry the same source and document number, and a failure
 * of either ends in fail().
 */
#include "PdfPreview.h"

#include "PdfPages.h"

#include "MainThreadContinuation.h"

#include <QVBoxLayout>

PdfPreview::PdfPreview(VaultViewModel& model, VaultViewModel::PreviewSource source, QWidget* parent)
    : QWidget(parent), model_(model), source_(std::move(source)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    pages_ = new PdfPages(
        [this](int page, QSize pixels) {
            continueOnMainThread(model_.pdfPage(source_, document_, page, pixels), this,
                                 [this, page, pixels](QFuture<VaultViewModel::PreviewResult<QImage>> made) {
                                     // There are three outcomes: a failure is reported, a picture
                                     // is shown, and a result with neither leaves the page blank.
                                     const VaultViewModel::PreviewResult<QImage> result = made.result();
                                     if (result.failed)
                                         fail();
                                     else if (result.value)
                                         pages_->showPage(page, pixels, *result.value);
                                 });
        },
        this);
    stack->addWidget(pages_);
    // Comes last because the answer is passed to pages_, which must exist by then.
    load();
}

// A load that failed or found no PDF leaves both flags false, so new bytes start another one.
void PdfPreview::setData(VaultViewModel::PreviewSource source) {
    if (hasDocument_ || loading_)
        return;
    source_ = std::move(source);
    load();
}

void PdfPreview::load() {
    loading_ = true;
    // A new name: the helper must not take a document it keeps for these bytes.
    document_ = VaultViewModel::newPreviewDocument();
    continueOnMainThread(model_.pdfLayout(source_, document_), this,
                         [this](QFuture<VaultViewModel::PreviewResult<QList<QSizeF>>> laid) {
                             // Cleared before the result is looked at, so that setData() is
                             // accepted again after a failure, even from a slot connected to
                             // failed().
                             loading_ = false;
                             const VaultViewModel::PreviewResult<QList<QSizeF>> result = laid.result();
                             if (result.failed) {
                                 fail();
                                 return;
                             }
                             // No value without a failure means the bytes are no PDF; loaded() is
                             // still emitted. The sizes are set before that, so a listener already
                             // gets the right pageCount().
                             hasDocument_ = result.value.has_value();
                             if (hasDocument_)
                                 pages_->setPageSizes(*result.value);
                             Q_EMIT loaded();
                         });
}

// failed_ is never reset, so a second load that fails is not reported again.
void PdfPreview::fail() {
    // Every page asked for meanwhile fails too; the document failed once.
    if (failed_)
        return;
    failed_ = true;
    Q_EMIT failed();
}

int PdfPreview::pageCount() const {
    return pages_->pageCount();
}

int PdfPreview::shownPageCount() const {
    return pages_->shownPageCount();
}
