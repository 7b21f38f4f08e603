#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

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

    // PDF pages are drawn `width` pixels wide.
    QCoro::Task<std::optional<std::vector<QImage>>> render(QString file, Kind kind, int width) const;

private:
    std::filesystem::path helper_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace kestro
