#pragma once

#include "VaultViewModel.h"

#include <QWidget>

class PdfPages;

// A PDF, pages one after another, scaled to the width; the content helper reads the document and renders
// each page as it comes into sight. Bytes that are no PDF leave the view empty, without a message; a
// document that stops the helper (past its time limit, a crash) is reported by failed(). Once a document
// shows, later bytes are ignored; until then, each setData() tries again.
class PdfPreview : public QWidget {
    Q_OBJECT
public:
    PdfPreview(VaultViewModel& model, VaultViewModel::PreviewSource source, QWidget* parent = nullptr);

    void setData(VaultViewModel::PreviewSource source);
    bool hasDocument() const { return hasDocument_; }
    int pageCount() const;
    // How many pages the helper's pictures show so far.
    int shownPageCount() const;

Q_SIGNALS:
    // The layout arrived (or showed that the bytes are no PDF).
    void loaded();
    // At most once.
    void failed();

private:
    void load();
    void fail();

    VaultViewModel& model_;
    VaultViewModel::PreviewSource source_;
    quint64 document_ = 0;
    bool loading_ = false;
    bool hasDocument_ = false;
    bool failed_ = false;
    PdfPages* pages_ = nullptr;
};
