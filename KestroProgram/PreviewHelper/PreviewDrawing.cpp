#include "PreviewDrawing.h"

#include <algorithm>
#include <cmath>

#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

#include "Features/Browser/PreviewPictures.h"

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

// Pages are drawn without a background of their own; paper is white.
QImage onPaper(const QImage &page) {
    QImage paper(page.size(), QImage::Format_RGBA8888);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, page);
    return paper;
}

} // namespace

std::optional<std::vector<QImage>> PreviewDrawing::image(QIODevice &file) {
    QImageReader reader(&file);
    reader.setAllocationLimit(Bounds::allocationLimitMiB);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isEmpty() || pixels(declared) > Bounds::largestSourcePixels) {
        return std::nullopt;
    }
    const QSize bounded = declared.scaled(QSize(Bounds::largestExtent, Bounds::largestExtent), Qt::KeepAspectRatio);
    if (bounded.width() < declared.width()) {
        reader.setScaledSize(bounded);
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        return std::nullopt;
    }
    if (!withinPicture(picture.size())) {
        picture = picture.scaled(QSize(Bounds::largestExtent, Bounds::largestExtent), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    }
    if (!withinPicture(picture.size())) {
        return std::nullopt;
    }
    return std::vector<QImage>{picture.convertToFormat(QImage::Format_RGBA8888)};
}

namespace {

std::optional<std::vector<QSize>> layoutOf(const QPdfDocument &document, int width) {
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() <= 0) {
        return std::nullopt;
    }
    width = std::clamp(width, 1, Bounds::largestExtent);
    std::vector<QSize> sizes;
    std::int64_t spent = 0;
    for (int page = 0; page < std::min(document.pageCount(), Bounds::pageLimit); ++page) {
        const QSizeF points = document.pagePointSize(page);
        if (points.width() <= 0 || points.height() <= 0) {
            return std::nullopt;
        }
        const double height = std::ceil(width * points.height() / points.width());
        if (height > Bounds::largestExtent) {
            return std::nullopt;
        }
        const QSize size(width, static_cast<int>(height));
        if (!withinPicture(size)) {
            return std::nullopt;
        }
        if (spent + pixels(size) > Bounds::pixelsPerPreview) {
            break;
        }
        spent += pixels(size);
        sizes.push_back(size);
    }
    if (sizes.empty()) {
        return std::nullopt;
    }
    return sizes;
}

} // namespace

std::optional<std::vector<QSize>> PreviewDrawing::pdfLayout(QIODevice &file, int width) {
    QPdfDocument document;
    document.load(&file);
    return layoutOf(document, width);
}

std::optional<QImage> PreviewDrawing::pdfPage(QIODevice &file, int width, int page) {
    QPdfDocument document;
    document.load(&file);
    const auto sizes = layoutOf(document, width);
    if (!sizes || page < 0 || page >= std::ssize(*sizes)) {
        return std::nullopt;
    }
    const QImage drawn = document.render(page, (*sizes)[static_cast<std::size_t>(page)]);
    if (drawn.isNull()) {
        return std::nullopt;
    }
    return onPaper(drawn);
}

} // namespace kestro
