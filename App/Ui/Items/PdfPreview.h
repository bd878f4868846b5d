#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QWidget>

class QPdfDocument;
class PdfPages;

// A PDF held in memory, pages one after another, scaled to the width. Bytes that are no PDF leave the view
// empty, without a message. Once a document shows, later bytes are ignored; until then, each setData()
// tries again.
class PdfPreview : public QWidget {
    Q_OBJECT
public:
    explicit PdfPreview(const QByteArray& data, QWidget* parent = nullptr);

    void setData(const QByteArray& data);
    bool hasDocument() const;
    int pageCount() const;
    QPdfDocument* document() const { return document_; }

private:
    PdfPages* view_ = nullptr;
    QPdfDocument* document_ = nullptr;
    // The document reads from the buffer for as long as it shows.
    QByteArray bytes_;
    QBuffer buffer_;
};
