/*
 * Lays out PDF pages in one tall canvas inside a scroll area and fetches their pictures on demand.
 * Painting a page without a picture sends a request through the callback, and showPage() later
 * stores the answer and repaints that page. A new width or new page sizes discard the pictures and
 * the open requests, and the next paint asks again.
 */
#include "PdfPages.h"

#include "Theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>

namespace {

constexpr int pageGap = 12;
constexpr int margin = 12;
// A limit on memory, not a sliding window: when it is reached, showPage() empties the whole store.
constexpr int keptPages = 8;

} // namespace

class PdfPages::Canvas : public QWidget {
public:
    Canvas(PageRequest request, QWidget* parent) : QWidget(parent), request_(std::move(request)) {}

    void setPageSizes(const QList<QSizeF>& sizes) {
        sizes_ = sizes;
        // Before the first resize width_ is 0, so the pages get a width of 1 until layOut() is
        // called with the real one.
        layOut(width_);
    }
    int pageCount() const { return int(sizes_.size()); }
    int shownPageCount() const { return int(rendered_.size()); }

    // Example: at width 624 a page is 624 - 24 = 600 wide, and one of 612 by 792 points becomes
    // 776 high. The first page starts at 12, the second at 12 + 776 + 12 = 800.
    void layOut(int width) {
        width_ = width;
        tops_.clear();
        heights_.clear();
        rendered_.clear();
        requested_.clear();
        int y = margin;
        const int pageWidth = std::max(1, width - 2 * margin);
        for (const QSizeF& points : sizes_) {
            // A page without a width gets height 0, which avoids dividing by zero; its empty area
            // is then never requested.
            const int height = points.width() > 0 ? qRound(pageWidth * points.height() / points.width()) : 0;
            tops_.append(y);
            heights_.append(height);
            y += height + pageGap;
        }
        // The loop adds a gap after the last page too; it is taken off again and the bottom margin
        // put in its place.
        setFixedSize(width, !sizes_.isEmpty() ? y - pageGap + margin : 0);
        update();
    }

    void showPage(int page, QSize pixels, const QImage& picture) {
        // An answer for a size the page no longer has leaves the request for its present size standing.
        if (page < 0 || page >= tops_.size() || pixels != pixelsOf(page))
            return;
        requested_.remove(page);
        // With 8 pictures held, the next one clears them and stays alone. Dropped pages are no
        // longer in requested_, so they are asked for again when they are next painted.
        if (rendered_.size() >= keptPages)
            rendered_.clear();
        QImage shown = picture;
        // Makes the picture draw at its logical size: 1200 pixels at a ratio of 2 cover a page 600
        // wide.
        shown.setDevicePixelRatio(devicePixelRatioF());
        rendered_.insert(page, shown);
        update(areaOf(page));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        for (int page = 0; page < tops_.size(); ++page) {
            const QRect area = areaOf(page);
            if (!area.intersects(event->rect()))
                continue;
            painter.fillRect(area, Qt::white);
            const auto found = rendered_.constFind(page);
            if (found != rendered_.constEnd()) {
                painter.drawImage(area.topLeft(), *found);
            } else if (!requested_.contains(page) && !area.isEmpty()) {
                // Marked before the call, so that further paints do not ask twice and an answer
                // given within the call can remove the mark. A page whose picture never comes
                // keeps its mark, and stays blank, until the next layOut().
                requested_.insert(page);
                request_(page, pixelsOf(page));
            }
        }
    }

private:
    QRect areaOf(int page) const {
        return {margin, tops_[page], std::max(1, width_ - 2 * margin), heights_[page]};
    }
    // The size in device pixels, which also identifies a request: showPage() accepts only a
    // picture made for this value. At a ratio of 1.5, 600 by 776 gives 900 by 1164.
    QSize pixelsOf(int page) const { return (QSizeF(areaOf(page).size()) * devicePixelRatioF()).toSize(); }

    PageRequest request_;
    QList<QSizeF> sizes_;
    int width_ = 0;
    QList<int> tops_;
    QList<int> heights_;
    QHash<int, QImage> rendered_;
    QSet<int> requested_;
};

PdfPages::PdfPages(PageRequest request, QWidget* parent)
    : QScrollArea(parent), canvas_(new Canvas(std::move(request), this)) {
    setFrameShape(QFrame::NoFrame);
    // Pages stand out as white sheets on the muted ground.
    Theme::setBackgroundColor(viewport(), ThemeColor::muted);
    setWidget(canvas_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PdfPages::setPageSizes(const QList<QSizeF>& sizes) {
    canvas_->setPageSizes(sizes);
}

int PdfPages::pageCount() const {
    return canvas_->pageCount();
}

int PdfPages::shownPageCount() const {
    return canvas_->shownPageCount();
}

void PdfPages::showPage(int page, QSize pixels, const QImage& picture) {
    canvas_->showPage(page, pixels, picture);
}

void PdfPages::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The canvas is made exactly as wide as the viewport, which is why no horizontal scroll bar is
    // needed.
    canvas_->layOut(viewport()->width());
}
