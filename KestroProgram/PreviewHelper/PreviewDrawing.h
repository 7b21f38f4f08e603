#pragma once

#include <vector>

#include <QImage>
#include <QSize>

#include "Features/Browser/PreviewPictures.h"

class QIODevice;

namespace kestro {

// Draws the pictures of one image or PDF file within the bounds of `PreviewPictures`: a picture or page larger than
// one picture may be is scaled down to fit, and only a file that cannot be decoded within the bounds (an image that
// declares more pixels than may be decoded, a page so narrow that it keeps no pixel) is refused as too large.
class PreviewDrawing {
public:
    PreviewDrawing() = delete;

    static PreviewDrawn<std::vector<QImage>> image(QIODevice &file);
    // The sizes of the pages at `width` pixels (or less where a page would break the bounds of one picture), as many
    // as fit the bounds of one preview together.
    static PreviewDrawn<std::vector<QSize>> pdfLayout(QIODevice &file, int width);
    // One page of that layout, drawn; refused for a page outside it.
    static PreviewDrawn<QImage> pdfPage(QIODevice &file, int width, int page);
};

} // namespace kestro
