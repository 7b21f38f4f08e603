#pragma once

#include <cstdint>
#include <variant>

namespace kestro {

// What the preview helper hands the preview window: pictures as raw pixels, each a little-endian 32-bit width and
// height followed by width x height RGBA pixels of four bytes each, one after the other until the helper ends; a PDF
// layout is the headers alone, one a page. The bounds hold on both sides: the helper draws nothing larger, and the
// program reads nothing larger.
struct PreviewPictures {
    PreviewPictures() = delete;

    // The longer side of any picture, in pixels.
    static constexpr std::int32_t largestExtent = 4096;
    // Pixels of one picture, and of all pictures of one preview together.
    static constexpr std::int64_t pixelsPerPicture = 8LL * 1024 * 1024;
    static constexpr std::int64_t pixelsPerPreview = 24LL * 1024 * 1024;
    // Pixels that an image file may declare; a larger one is never decoded.
    static constexpr std::int64_t largestSourcePixels = 48LL * 1024 * 1024;
    // What the image decoder may allocate at once, in MiB.
    static constexpr int allocationLimitMiB = 256;
    // PDF pages beyond this are not drawn.
    static constexpr int pageLimit = 50;
    static constexpr int bytesPerPixel = 4;
    static constexpr int headerBytes = 8;
    // The helper's exit status for a file it could decode only beyond these bounds.
    static constexpr int tooLargeStatus = 5;
};

// Why a preview has no pictures: the file cannot be read as its type, or only beyond the bounds above.
enum class PreviewRefusal { unreadable, tooLarge };

// What a preview's drawing gives: its value, or why there is none.
template <typename Value> using PreviewDrawn = std::variant<Value, PreviewRefusal>;

} // namespace kestro
