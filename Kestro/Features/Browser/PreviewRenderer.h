#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "Features/Browser/PreviewPictures.h"

namespace kestro {

// Has the confined preview helper draw an image or the pages of a PDF document: the program decodes neither
// itself, and a decoder that crashes or runs away ends only the helper. The answer is read within the bounds of
// `PreviewPictures`; a helper that fails, outlives the time limit or answers out of bounds gives no pictures, and one
// that says the file is too large for them gives that reason. A stop ends the helper at once.
class PreviewRenderer {
public:
    enum class Kind { image, pdf };

    explicit PreviewRenderer(std::filesystem::path helper = bundledHelper(),
                             std::chrono::milliseconds timeLimit = std::chrono::seconds(15));

    // The helper in the bundle's Helpers folder.
    static std::filesystem::path bundledHelper();
    // The picture of a helper's answer; none when it breaks the bounds.
    static std::optional<QImage> picture(const QByteArray &answer);
    // The layout of a helper's answer; none when it breaks the bounds or lays out other pages than the document's.
    static std::optional<PdfLayout> layout(const QByteArray &answer);

    // An image's picture.
    QCoro::Task<PreviewDrawn<QImage>> renderImage(QString file, std::stop_token stop = {}) const;
    // The PDF's page count and the sizes of the pages that a preview `width` pixels wide lays out, so pages are
    // drawn one by one later.
    QCoro::Task<PreviewDrawn<PdfLayout>> pdfLayout(QString file, int width, std::stop_token stop = {}) const;
    QCoro::Task<PreviewDrawn<QImage>> renderPdfPage(QString file, int width, int page, std::stop_token stop = {}) const;

private:
    // What the helper wrote when it ran to a clean end within the time limit and the bounds of one preview.
    QCoro::Task<PreviewDrawn<QByteArray>> run(QStringList arguments, std::stop_token stop) const;

    std::filesystem::path helper_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace kestro
