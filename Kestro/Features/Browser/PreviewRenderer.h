#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace kestro {

// Has the confined preview helper draw an image or the pages of a PDF document: the program decodes neither
// itself, and a decoder that crashes or runs away ends only the helper. The answer is read within the bounds of
// `PreviewPictures`; a helper that fails, outlives the time limit or answers out of bounds gives no pictures.
class PreviewRenderer {
public:
    enum class Kind { image, pdf };

    explicit PreviewRenderer(std::filesystem::path helper = bundledHelper(),
                             std::chrono::milliseconds timeLimit = std::chrono::seconds(15));

    // The helper in the bundle's Helpers folder.
    static std::filesystem::path bundledHelper();
    // The pictures of a helper's answer; none when it breaks the bounds.
    static std::optional<std::vector<QImage>> pictures(const QByteArray &answer);
    // The page sizes of a helper's layout answer; none when it breaks the bounds.
    static std::optional<std::vector<QSize>> pageSizes(const QByteArray &answer);

    // An image's picture.
    QCoro::Task<std::optional<QImage>> renderImage(QString file) const;
    // The sizes of the PDF pages that a preview `width` pixels wide may draw, so pages are drawn one by one later.
    QCoro::Task<std::optional<std::vector<QSize>>> pdfLayout(QString file, int width) const;
    QCoro::Task<std::optional<QImage>> renderPdfPage(QString file, int width, int page) const;

private:
    // What the helper wrote when it ran to a clean end within the time limit and the bounds of one preview.
    QCoro::Task<std::optional<QByteArray>> run(QStringList arguments) const;

    std::filesystem::path helper_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace kestro
