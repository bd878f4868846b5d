#pragma once

#include <QHash>
#include <QImage>
#include <QScrollArea>

class QPdfDocument;

// The pages of a PDF one below the other, each scaled to the width of the view, drawn as they scroll into
// sight (a few rendered pages are kept). The document is the caller's.
class PdfPages : public QScrollArea {
    Q_OBJECT
public:
    explicit PdfPages(QPdfDocument* document, QWidget* parent = nullptr);

    // Lays the pages out again (after the document loaded).
    void reload();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Canvas;
    QPdfDocument* document_;
    Canvas* canvas_;
};
