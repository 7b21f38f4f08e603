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

// The picture a reader decodes before it scales to `scaled`. Qt's JPEG reader decodes at M/8 of the full size, the
// smallest M from 1 to 8 that still covers the size asked for; the other readers decode the whole picture.
QSize decodedSize(const QByteArray &format, QSize declared, QSize scaled) {
    if (format != "jpeg" || scaled == declared) {
        return declared;
    }
    const double reduction = std::min(static_cast<double>(declared.width()) / scaled.width(),
                                      static_cast<double>(declared.height()) / scaled.height());
    const int eighths = std::clamp(static_cast<int>(std::ceil(8 / reduction)), 1, 8);
    return {(declared.width() * eighths + 7) / 8, (declared.height() * eighths + 7) / 8};
}

// Pages are drawn without a background of their own; paper is white.
QImage onPaper(const QImage &page) {
    QImage paper(page.size(), QImage::Format_RGBA8888);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, page);
    return paper;
}

} // namespace

PreviewDrawn<QImage> PreviewDrawing::image(QIODevice &file) {
    QImageReader reader(&file);
    reader.setAllocationLimit(Bounds::allocationLimitMiB);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isEmpty()) {
        return PreviewRefusal::unreadable;
    }
    const auto fitted = fittedToPicture(declared.width(), declared.height());
    if (!fitted || pixels(decodedSize(reader.format(), declared, *fitted)) > Bounds::largestDecodedPixels) {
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
    return picture.convertToFormat(QImage::Format_RGBA8888);
}

namespace {

// A page of `points` drawn `width` pixels wide, or narrower where it would break the bounds of one picture.
std::optional<QSize> pageSize(QSizeF points, int width) {
    return fittedToPicture(width, width * points.height() / points.width());
}

PreviewDrawn<PdfLayout> layoutOf(const QPdfDocument &document, int width) {
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() <= 0) {
        return PreviewRefusal::unreadable;
    }
    width = std::clamp(width, 1, Bounds::largestExtent);
    PdfLayout layout{.pageCount = document.pageCount(), .pages = {}};
    for (int page = 0; page < std::min(document.pageCount(), Bounds::pageLimit); ++page) {
        const QSizeF points = document.pagePointSize(page);
        if (points.width() <= 0 || points.height() <= 0) {
            return PreviewRefusal::unreadable;
        }
        const auto size = pageSize(points, width);
        if (!size) {
            return PreviewRefusal::tooLarge;
        }
        layout.pages.push_back(*size);
    }
    return layout;
}

} // namespace

PreviewDrawn<PdfLayout> PreviewDrawing::pdfLayout(QIODevice &file, int width) {
    QPdfDocument document;
    document.load(&file);
    return layoutOf(document, width);
}

PreviewDrawn<QImage> PreviewDrawing::pdfPage(QIODevice &file, int width, int page) {
    QPdfDocument document;
    document.load(&file);
    if (document.status() != QPdfDocument::Status::Ready) {
        return PreviewRefusal::unreadable;
    }
    if (page < 0 || page >= std::min(document.pageCount(), Bounds::pageLimit)) {
        return PreviewRefusal::tooLarge;
    }
    const QSizeF points = document.pagePointSize(page);
    if (points.width() <= 0 || points.height() <= 0) {
        return PreviewRefusal::unreadable;
    }
    const auto size = pageSize(points, std::clamp(width, 1, Bounds::largestExtent));
    if (!size) {
        return PreviewRefusal::tooLarge;
    }
    const QImage drawn = document.render(page, *size);
    if (drawn.isNull()) {
        return PreviewRefusal::unreadable;
    }
    return onPaper(drawn);
}

} // namespace kestro
