#include "PdfPages.h"

#include "Theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QResizeEvent>
#include <QScrollBar>

namespace {

constexpr int pageGap = 12;
constexpr int margin = 12;
constexpr int keptPages = 8;

} // namespace

class PdfPages::Canvas : public QWidget {
public:
    Canvas(QPdfDocument* document, QWidget* parent) : QWidget(parent), document_(document) {}

    void layOut(int width) {
        width_ = width;
        tops_.clear();
        heights_.clear();
        rendered_.clear();
        int y = margin;
        const int pageWidth = std::max(1, width - 2 * margin);
        const int pages = document_->status() == QPdfDocument::Status::Ready ? document_->pageCount() : 0;
        for (int page = 0; page < pages; ++page) {
            const QSizeF points = document_->pagePointSize(page);
            const int height = points.width() > 0 ? qRound(pageWidth * points.height() / points.width()) : 0;
            tops_.append(y);
            heights_.append(height);
            y += height + pageGap;
        }
        setFixedSize(width, pages > 0 ? y - pageGap + margin : 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const int pageWidth = std::max(1, width_ - 2 * margin);
        const qreal ratio = devicePixelRatioF();
        for (int page = 0; page < tops_.size(); ++page) {
            const QRect area(margin, tops_[page], pageWidth, heights_[page]);
            if (!area.intersects(event->rect()))
                continue;
            auto found = rendered_.constFind(page);
            if (found == rendered_.constEnd()) {
                if (rendered_.size() >= keptPages)
                    rendered_.clear();
                QImage image = document_->render(page, (QSizeF(area.size()) * ratio).toSize());
                image.setDevicePixelRatio(ratio);
                found = rendered_.insert(page, image);
            }
            painter.fillRect(area, Qt::white);
            painter.drawImage(area.topLeft(), *found);
        }
    }

private:
    QPdfDocument* document_;
    int width_ = 0;
    QList<int> tops_;
    QList<int> heights_;
    QHash<int, QImage> rendered_;
};

PdfPages::PdfPages(QPdfDocument* document, QWidget* parent)
    : QScrollArea(parent), document_(document), canvas_(new Canvas(document, this)) {
    setFrameShape(QFrame::NoFrame);
    // Pages stand out as white sheets on the muted ground.
    Theme::setBackgroundColor(viewport(), ThemeColor::muted);
    setWidget(canvas_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(document_, &QPdfDocument::statusChanged, this, &PdfPages::reload);
    reload();
}

void PdfPages::reload() {
    canvas_->layOut(viewport()->width());
}

void PdfPages::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    reload();
}
