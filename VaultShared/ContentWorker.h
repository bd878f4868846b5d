#pragma once

#include "ContentProtocol.h"

#include <QBuffer>
#include <QByteArray>

#include <memory>

class QIODevice;
class QPdfDocument;

// The parsing of one content request in the calling process: the content helper runs it for each request it
// takes; the application never does (untrusted bytes are parsed in the helper only), and benchmarks and
// tests measure and check it beside the helper. `source` is an open device on the item's bytes that can seek,
// of the request's sourceSize. Never throws; a file the parsers cannot read gives `nothing`.
//
// One object serves one request at a time, and keeps the last PDF it loaded for the pages asked of it next.
class ContentWorker {
public:
    ContentWorker();
    ~ContentWorker();
    ContentWorker(const ContentWorker&) = delete;
    ContentWorker& operator=(const ContentWorker&) = delete;

    // Once per process, before any request and before any other thread decodes: the process-wide image
    // allocation limit is set, and every image format plugin, the text-recognition model of `modelFolder`
    // and the PDF engine are loaded now, while files can still be opened.
    static void prepareProcess(const QString& modelFolder);

    ContentProtocol::Answer perform(const ContentProtocol::Request& request, QIODevice& source);

    // Bytes of a PDF that a page or layout request reads whole; larger ones are not opened.
    static constexpr qint64 pdfSourceLimit = 1'073'741'824;

private:
    ContentProtocol::Answer pdfWork(const ContentProtocol::Request& request, QIODevice& source);

    quint64 documentKey_ = 0;
    QByteArray documentBytes_;
    QBuffer documentBuffer_;
    std::unique_ptr<QPdfDocument> document_;
};
