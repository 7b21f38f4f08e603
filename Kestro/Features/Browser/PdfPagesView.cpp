/*
 * Lays the pages of a PDF out in a column and has them drawn one at a time while they are in view.
 * `drawNext` picks a page, `makeRoomFor` frees pixels for it, a spawned coroutine awaits the
 * helper, and `pageDrawn` stores the result and calls `drawNext` again, so the chain runs until
 * nothing in view is left to draw. Scrolling, a new scroll range and a new layout start it again.
 * `drawing_` keeps a second chain from starting, and `generation_` tells a late answer from one
 * for the current document.
 */
#include "Features/Browser/PdfPagesView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/PdfPageView.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/SecondaryLabel.h"

namespace kestro {

namespace {

constexpr int pageMargin = 12;
constexpr int narrowestPage = 100;

// Widened before the multiplication, so the product is not computed in `int`. A null pixmap counts
// as 0.
std::int64_t pixelsOf(const QPixmap &picture) {
    return static_cast<std::int64_t>(picture.width()) * picture.height();
}

} // namespace

PdfPagesView::PdfPagesView(QWidget *parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setAlignment(Qt::AlignHCenter);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { drawNext(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { drawNext(); });
}

void PdfPagesView::showDocument(QString file, const PdfLayout &layout, PreviewRenderer renderer, std::stop_token stop) {
    // Comes first: it raises the generation, so an answer still due for the earlier document is
    // dropped, and it zeroes the laid-out width, without which `layOut` would return early at an
    // unchanged width and leave the new pages unsized.
    clear();
    file_ = std::move(file);
    renderer_ = std::move(renderer);
    stop_ = std::move(stop);
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    columnLayout->setSpacing(pageMargin);
    for (const QSize size : layout.pages) {
        auto *view = new PdfPageView(column);
        view->setAccessibleName(QString::fromStdString(
            L10n::format("browser.preview.page %lld", {static_cast<std::int64_t>(pages_.size() + 1)})));
        columnLayout->addWidget(view, 0, Qt::AlignHCenter);
        // Height over width is all that is kept of the size: 600 x 800 gives 1.333, so the page
        // stands 400 high when 300 wide. `PreviewRenderer::layout` lets no zero width through to
        // this division.
        pages_.push_back(Page{view, static_cast<double>(size.height()) / size.width(), std::nullopt});
    }
    if (layout.pageCount > std::ssize(pages_)) {
        beyondLimit_ = new SecondaryLabel(
            QString::fromStdString(L10n::format("browser.preview.firstPages %lld %lld",
                                                {std::ssize(pages_), std::int64_t{layout.pageCount}})),
            column);
        columnLayout->addWidget(beyondLimit_, 0, Qt::AlignHCenter);
    }
    columnLayout->addStretch();
    setWidget(column);
    layOut();
}

void PdfPagesView::clear() {
    ++generation_;
    drawing_.reset();
    pages_.clear();
    beyondLimit_ = nullptr;
    laidOutWidth_ = 0;
    file_.clear();
    // The page views and the label are children of the column and are deleted with it, which is
    // why the pointers to them are dropped above.
    delete takeWidget();
}

bool PdfPagesView::isPageDrawn(int index) const {
    // An empty `drawnWidth` equals no width, so a page without a picture counts as not drawn, as
    // does one drawn at an earlier width.
    return index >= 0 && index < std::ssize(pages_) &&
           pages_[static_cast<std::size_t>(index)].drawnWidth == pixelWidth();
}

bool PdfPagesView::hasPageFailed(int index) const {
    return index >= 0 && index < std::ssize(pages_) && pages_[static_cast<std::size_t>(index)].view->hasFailed();
}

std::int64_t PdfPagesView::heldPixels() const {
    std::int64_t held = 0;
    for (const Page &page : pages_) {
        held += pixelsOf(page.view->picture());
    }
    return held;
}

int PdfPagesView::pageWidth() const {
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    // The same width whether the scroll bar shows or not, so that showing it never lays the pages out again.
    return std::max(width() - 2 * frameWidth() - scrollBar - 2 * pageMargin, narrowestPage);
}

double PdfPagesView::pixelRatio() const {
    return std::max(devicePixelRatioF(), 1.0);
}

int PdfPagesView::pixelWidth() const {
    return static_cast<int>(std::lround(pageWidth() * pixelRatio()));
}

void PdfPagesView::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    if (!pages_.empty()) {
        layOut();
    }
}

void PdfPagesView::layOut() {
    const int width = pageWidth();
    // A resize that changes the height alone leaves the page sizes as they are.
    if (width == laidOutWidth_) {
        return;
    }
    laidOutWidth_ = width;
    for (const Page &page : pages_) {
        page.view->setFixedSize(width, static_cast<int>(std::lround(width * page.shape)));
    }
    // The pages have their places once the column has been laid out again, which is posted before this.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<PdfPagesView>(this), generation = generation_] {
            if (self && self->generation_ == generation) {
                self->drawNext();
            }
        },
        Qt::QueuedConnection);
}

QRect PdfPagesView::visibleArea() const {
    return {QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size()};
}

void PdfPagesView::drawNext() {
    if (drawing_ || pages_.empty() || stop_.stop_requested()) {
        return;
    }
    const QRect inView = visibleArea();
    const int width = pixelWidth();
    for (std::size_t index = 0; index < pages_.size(); ++index) {
        Page &page = pages_[index];
        // Passing over failed pages also keeps the call back from `pageDrawn` from running the
        // helper on the same page without end.
        if (page.view->hasFailed() || page.drawnWidth == width || !page.view->geometry().intersects(inView)) {
            continue;
        }
        // Capped at the bound of one picture: a width of 2000 and a shape of 1.5 need 6,000,000
        // pixels, while a width of 4000 would need 24,000,000 and is counted as 8,388,608.
        const double shaped = static_cast<double>(width) * width * page.shape;
        const auto needed =
            static_cast<std::int64_t>(std::min(shaped, static_cast<double>(PreviewPictures::pixelsPerPicture)));
        if (!makeRoomFor(needed, index, inView)) {
            return;
        }
        // Set before the coroutine starts, so that a scroll during the helper's run returns early
        // above; `pageDrawn` or `clear` resets it.
        drawing_ = static_cast<int>(index);
        page.view->showDrawing();
        spawnOnMain([self = QPointer<PdfPagesView>(this), renderer = renderer_, file = file_, width,
                     page = static_cast<int>(index), generation = generation_, stop = stop_]() -> QCoro::Task<> {
            auto drawing = renderer.renderPdfPage(file, width, page, stop);
            const PreviewDrawn<QImage> picture = co_await drawing;
            if (self && self->generation_ == generation) {
                self->pageDrawn(page, width, picture);
            }
        });
        return;
    }
}

bool PdfPagesView::makeRoomFor(std::int64_t pixels, std::size_t drawn, const QRect &inView) {
    // The page drawn again gives its old picture up when the new one comes.
    std::int64_t held = heldPixels() - pixelsOf(pages_[drawn].view->picture());
    // With three pictures of 8,000,000 pixels held and 6,000,000 needed, 30,000,000 exceeds the
    // 25,165,824 allowed; one picture goes, and 22,000,000 fits. Each pass clears a picture or
    // gives up, so the loop ends.
    while (held + pixels > PreviewPictures::pixelsPerPreview) {
        Page *farthest = nullptr;
        int farthestDistance = -1;
        for (Page &page : pages_) {
            const QRect place = page.view->geometry();
            if (page.view->picture().isNull() || place.intersects(inView)) {
                continue;
            }
            const int distance = std::abs(place.center().y() - inView.center().y());
            if (distance > farthestDistance) {
                farthest = &page;
                farthestDistance = distance;
            }
        }
        if (farthest == nullptr) {
            return false;
        }
        held -= pixelsOf(farthest->view->picture());
        farthest->view->clear();
        farthest->drawnWidth.reset();
    }
    return true;
}

void PdfPagesView::pageDrawn(int index, int width, const PreviewDrawn<QImage> &picture) {
    drawing_.reset();
    Page &page = pages_[static_cast<std::size_t>(index)];
    if (const auto *drawn = std::get_if<QImage>(&picture)) {
        page.view->showPicture(QPixmap::fromImage(*drawn));
        // The width asked for is stored, not the picture's own, because `drawNext` compares it
        // with `pixelWidth`. If the view was resized during the run the two differ, and the page
        // is drawn again.
        page.drawnWidth = width;
    } else {
        page.view->showFailed();
        page.drawnWidth.reset();
    }
    drawNext();
}

} // namespace kestro
