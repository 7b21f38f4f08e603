#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QSize>

class QIODevice;

namespace kestro {

// Draws the pictures of one image or PDF file within the bounds of `PreviewPictures`. Anything out of bounds (an
// image that declares too many pixels, a page far taller or wider than a page) gives no pictures at all, so that the
// window shows its "no preview" page.
class PreviewDrawing {
public:
    PreviewDrawing() = delete;

    static std::optional<std::vector<QImage>> image(QIODevice &file);
    // The sizes of the pages at `width` pixels, as many as fit the bounds of one preview together.
    static std::optional<std::vector<QSize>> pdfLayout(QIODevice &file, int width);
    // One page of that layout, drawn; none for a page outside it.
    static std::optional<QImage> pdfPage(QIODevice &file, int width, int page);
};

} // namespace kestro
