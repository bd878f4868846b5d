#include "PdfPreview.h"

#include "PdfPages.h"

#include <QPdfDocument>
#include <QVBoxLayout>

PdfPreview::PdfPreview(const QByteArray& data, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    document_ = new QPdfDocument(this);
    view_ = new PdfPages(document_, this);
    stack->addWidget(view_);
    setData(data);
}

void PdfPreview::setData(const QByteArray& data) {
    if (hasDocument() || document_->status() == QPdfDocument::Status::Loading)
        return;
    document_->close();
    buffer_.close();
    bytes_ = data;
    buffer_.setBuffer(&bytes_);
    buffer_.open(QIODevice::ReadOnly);
    document_->load(&buffer_);
}

bool PdfPreview::hasDocument() const {
    return document_->status() == QPdfDocument::Status::Ready;
}

int PdfPreview::pageCount() const {
    return hasDocument() ? document_->pageCount() : 0;
}
