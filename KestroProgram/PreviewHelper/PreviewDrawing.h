#pragma once

#include <optional>
#include <vector>

#include <QImage>

class QIODevice;

namespace kestro {

// Draws the pictures of one image or PDF file within the bounds of `PreviewPictures`. Anything out of bounds (an
// image that declares too many pixels, a page far taller or wider than a page, more pixels than one preview may
// have) gives no pictures at all, so that the window shows its "no preview" page.
class PreviewDrawing {
public:
    PreviewDrawing() = delete;

    static std::optional<std::vector<QImage>> image(QIODevice &file);
    // Pages at `width` pixels, as many as the bounds allow.
    static std::optional<std::vector<QImage>> pdf(QIODevice &file, int width);
};

} // namespace kestro
