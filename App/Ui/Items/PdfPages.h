#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QScrollArea>
#include <QSizeF>

#include <functional>

// The pages of a PDF one below the other, each scaled to the width of the view. A page is asked for (at its
// pixel size) as it scrolls into sight, and shows as a blank sheet until its picture comes; a few pictures
// are kept.
class PdfPages : public QScrollArea {
    Q_OBJECT
public:
    // Asks for `page` at `pixels`; the answer comes through showPage().
    using PageRequest = std::function<void(int page, QSize pixels)>;
    explicit PdfPages(PageRequest request, QWidget* parent = nullptr);

    // The pages' sizes in points; lays them out anew.
    void setPageSizes(const QList<QSizeF>& sizes);
    int pageCount() const;
    // How many pages have their picture at hand.
    int shownPageCount() const;
    // A picture of `page` made at `pixels`; one of a size no longer wanted is dropped.
    void showPage(int page, QSize pixels, const QImage& picture);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Canvas;
    Canvas* canvas_;
};
