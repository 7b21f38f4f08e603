#include "PreviewDrawing.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

namespace kestro {

namespace {

using Bounds = PreviewPictures;

std::int64_t pixels(const QSize &size) {
    return static_cast<std::int64_t>(size.width()) * size.height();
}

bool withinPicture(const QSize &size) {
    return !size.isEmpty() && size.width() <= Bounds::largestExtent && size.height() <= Bounds::largestExtent &&
           pixels(size) <= Bounds::pixelsPerPicture;
}

// The largest size of the same shape, taken from sides `width` x `height`, that one picture may have; none when a
// side would shrink below a pixel.
std::optional<QSize> fittedToPicture(double width, double height) {
    const double scale = std::min({1.0, Bounds::largestExtent / width, Bounds::largestExtent / height,
                                   std::sqrt(static_cast<double>(Bounds::pixelsPerPicture) / (width * height))});
    QSize fitted(static_cast<int>(std::floor(width * scale)), static_cast<int>(std::floor(height * scale)));
    if (fitted.isEmpty()) {
        return std::nullopt;
    }
    // Rounding may leave one row too many.
    while (!withinPicture(fitted) && fitted.height() > 1) {
        fitted.setHeight(fitted.height() - 1);
    }
    return withinPicture(fitted) ? std::optional(fitted) : std::nullopt;
}

// Pages are drawn without a background of their own; paper is white.
QImage onPaper(const QImage &page) {
    QImage paper(page.size(), QImage::Format_RGBA8888);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, page);
    return paper;
}

} // namespace

PreviewDrawn<std::vector<QImage>> PreviewDrawing::image(QIODevice &file) {
    QImageReader reader(&file);
    reader.setAllocationLimit(Bounds::allocationLimitMiB);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isEmpty()) {
        return PreviewRefusal::unreadable;
    }
    if (pixels(declared) > Bounds::largestSourcePixels) {
        return PreviewRefusal::tooLarge;
    }
    const auto fitted = fittedToPicture(declared.width(), declared.height());
    if (!fitted) {
        return PreviewRefusal::tooLarge;
    }
    if (*fitted != declared) {
        reader.setScaledSize(*fitted);
    }
    const QImage picture = reader.read();
    // A decoder may still answer with its own size; nothing beyond the bounds leaves the helper.
    if (picture.isNull() || !withinPicture(picture.size())) {
        return PreviewRefusal::unreadable;
    }
    return std::vector<QImage>{picture.convertToFormat(QImage::Format_RGBA8888)};
}

namespace {

PreviewDrawn<std::vector<QSize>> layoutOf(const QPdfDocument &document, int width) {
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() <= 0) {
        return PreviewRefusal::unreadable;
    }
    width = std::clamp(width, 1, Bounds::largestExtent);
    std::vector<QSize> sizes;
    std::int64_t spent = 0;
    for (int page = 0; page < std::min(document.pageCount(), Bounds::pageLimit); ++page) {
        const QSizeF points = document.pagePointSize(page);
        if (points.width() <= 0 || points.height() <= 0) {
            return PreviewRefusal::unreadable;
        }
        const auto size = fittedToPicture(width, width * points.height() / points.width());
        if (!size) {
            return PreviewRefusal::tooLarge;
        }
        if (spent + pixels(*size) > Bounds::pixelsPerPreview) {
            break;
        }
        spent += pixels(*size);
        sizes.push_back(*size);
    }
    return sizes;
}

} // namespace

PreviewDrawn<std::vector<QSize>> PreviewDrawing::pdfLayout(QIODevice &file, int width) {
    QPdfDocument document;
    document.load(&file);
    return layoutOf(document, width);
}

PreviewDrawn<QImage> PreviewDrawing::pdfPage(QIODevice &file, int width, int page) {
    QPdfDocument document;
    document.load(&file);
    const auto layout = layoutOf(document, width);
    const auto *sizes = std::get_if<std::vector<QSize>>(&layout);
    if (sizes == nullptr) {
        return std::get<PreviewRefusal>(layout);
    }
    if (page < 0 || page >= std::ssize(*sizes)) {
        return PreviewRefusal::tooLarge;
    }
    const QImage drawn = document.render(page, (*sizes)[static_cast<std::size_t>(page)]);
    if (drawn.isNull()) {
        return PreviewRefusal::unreadable;
    }
    return onPaper(drawn);
}

} // namespace kestro
