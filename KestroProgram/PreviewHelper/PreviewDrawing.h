#pragma once

#include <QImage>
#include <QSize>

#include "Features/Browser/PreviewPictures.h"

class QIODevice;

namespace kestro {

// Draws one image or one PDF page within the bounds of `PreviewPictures`: a picture or page larger than one picture
// may be is scaled down to fit (an image decoded at a reduced scale where its reader can), and only a file that cannot
// be decoded within the bounds (an image its decoder would produce too large, a page so narrow that it keeps no pixel)
// is refused as too large.
class PreviewDrawing {
public:
    PreviewDrawing() = delete;

    static PreviewDrawn<QImage> image(QIODevice &file);
    // The document's pages at `width` pixels (or less where a page would break the bounds of one picture).
    static PreviewDrawn<PdfLayout> pdfLayout(QIODevice &file, int width);
    // One page of that layout, drawn; refused for a page outside it.
    static PreviewDrawn<QImage> pdfPage(QIODevice &file, int width, int page);
};

} // namespace kestro
