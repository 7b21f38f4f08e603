#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <QSize>

namespace kestro {

// What the preview helper hands the preview window: one picture as raw pixels, a little-endian 32-bit width and
// height followed by width x height RGBA pixels of four bytes each; a PDF layout is the document's page count (a
// little-endian 32-bit number) followed by a width and height a page for the pages laid out. The bounds hold on both
// sides: the helper draws nothing larger, and the program reads nothing larger.
struct PreviewPictures {
    PreviewPictures() = delete;

    // The longer side of any picture, in pixels.
    static constexpr std::int32_t largestExtent = 4096;
    // Pixels of one picture, and of all the pictures a preview window holds at once.
    static constexpr std::int64_t pixelsPerPicture = 8LL * 1024 * 1024;
    static constexpr std::int64_t pixelsPerPreview = 24LL * 1024 * 1024;
    // Pixels that an image decoder may produce; a file that it could decode only larger is never decoded.
    static constexpr std::int64_t largestDecodedPixels = 48LL * 1024 * 1024;
    // What the image decoder may allocate at once, in MiB.
    static constexpr int allocationLimitMiB = 256;
    // PDF pages beyond this are not laid out.
    static constexpr int pageLimit = 200;
    static constexpr int bytesPerPixel = 4;
    static constexpr int headerBytes = 8;
    static constexpr int pageCountBytes = 4;
    // The helper's exit status for a file it could decode only beyond these bounds.
    static constexpr int tooLargeStatus = 5;
};

// Why a preview has no pictures: the file cannot be read as its type, or only beyond the bounds above.
enum class PreviewRefusal { unreadable, tooLarge };

// What a preview's drawing gives: its value, or why there is none.
template <typename Value> using PreviewDrawn = std::variant<Value, PreviewRefusal>;

// A PDF's pages as the preview lays them out: how many the document has, and the sizes of those laid out (the first
// `PreviewPictures::pageLimit`).
struct PdfLayout {
    int pageCount = 0;
    std::vector<QSize> pages;

    bool operator==(const PdfLayout &) const = default;
};

} // namespace kestro
