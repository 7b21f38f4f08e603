// kestro-preview-helper: draws the pictures of one image or PDF file for the preview window, confined, and writes
// them to standard output as `PreviewPictures` describes. Arguments: "image", the file and a width it ignores;
// "pdf-layout", the file and the page width, for the page count and the sizes of the pages it would draw (no pixels);
// "pdf-page", the file, the page width and the page's index, for that page alone.
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIODevice>
#include <QImageReader>
#include <QPdfDocument>

#include "Features/Browser/PreviewPictures.h"
#include "KestroSupport/Log.h"
#include "PreviewDrawing.h"
#include "Worker/Confinement.h"

namespace {

using kestro::PreviewPictures;

constexpr int noPictures = 1;
constexpr int unusableArguments = 2;
constexpr int confinementRefused = 3;
constexpr int outputLost = 4;
static_assert(PreviewPictures::tooLargeStatus > outputLost);

// Room for the decoders beyond what the helper holds at its start.
constexpr std::int64_t addressSpaceBudget = 1LL * 1024 * 1024 * 1024;
constexpr rlim_t processorSeconds = 10;

bool writeAll(const void *data, std::size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const auto written = ::write(STDOUT_FILENO, bytes, size);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeHeader(QSize size) {
    unsigned char header[PreviewPictures::headerBytes];
    for (int index = 0; index < 4; ++index) {
        header[index] = static_cast<unsigned char>(static_cast<std::uint32_t>(size.width()) >> (8 * index));
        header[4 + index] = static_cast<unsigned char>(static_cast<std::uint32_t>(size.height()) >> (8 * index));
    }
    return writeAll(header, sizeof header);
}

bool writePicture(const QImage &picture) {
    if (!writeHeader(picture.size())) {
        return false;
    }
    const auto rowBytes = static_cast<std::size_t>(picture.width()) * PreviewPictures::bytesPerPixel;
    for (int row = 0; row < picture.height(); ++row) {
        if (!writeAll(picture.constScanLine(row), rowBytes)) {
            return false;
        }
    }
    return true;
}

// The system's fonts: listed and set up before the confinement, which lets the helper read their files, not list
// their folders or read fontconfig's settings.
constexpr std::array systemFontFolders{"/usr/share/fonts", "/usr/local/share/fonts", "/usr/share/X11/fonts"};

// Everything that reads outside the given file and the fonts happens before: the platform, its fonts and the image
// plugins.
void confine() {
    kestro::worker::Confinement::limitAddressSpace(addressSpaceBudget);
    const rlimit processor{processorSeconds, processorSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &processor);
    using kestro::worker::Confinement;
    Confinement::restrictFiles({.helper = "the preview helper",
                                .readable = {systemFontFolders.begin(), systemFontFolders.end()},
                                .stagingFolder = std::nullopt});
    // After the private root is entered, whose maps an undumpable process could no longer write.
    Confinement::disableCoreDumps(true);
    Confinement::filterSystemCalls(kestro::worker::SystemCallFilter::Writes::nothing);
}

int refused(kestro::PreviewRefusal refusal) {
    return refusal == kestro::PreviewRefusal::tooLarge ? PreviewPictures::tooLargeStatus : noPictures;
}

bool writeCount(int count) {
    unsigned char bytes[PreviewPictures::pageCountBytes];
    for (int index = 0; index < PreviewPictures::pageCountBytes; ++index) {
        bytes[index] = static_cast<unsigned char>(static_cast<std::uint32_t>(count) >> (8 * index));
    }
    return writeAll(bytes, sizeof bytes);
}

int answerLayout(QIODevice &file, int width) {
    const auto layout = kestro::PreviewDrawing::pdfLayout(file, width);
    if (const auto *refusal = std::get_if<kestro::PreviewRefusal>(&layout)) {
        return refused(*refusal);
    }
    const auto &laidOut = std::get<kestro::PdfLayout>(layout);
    if (!writeCount(laidOut.pageCount)) {
        return outputLost;
    }
    for (const QSize size : laidOut.pages) {
        if (!writeHeader(size)) {
            return outputLost;
        }
    }
    return 0;
}

int answer(std::string_view mode, QIODevice &file, int width, int page) {
    if (mode == "pdf-layout") {
        return answerLayout(file, width);
    }
    const auto picture =
        mode == "image" ? kestro::PreviewDrawing::image(file) : kestro::PreviewDrawing::pdfPage(file, width, page);
    if (const auto *refusal = std::get_if<kestro::PreviewRefusal>(&picture)) {
        return refused(*refusal);
    }
    return writePicture(std::get<QImage>(picture)) ? 0 : outputLost;
}

int run(int argc, char **argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool usable = (argc == 4 && (mode == "image" || mode == "pdf-layout")) || (argc == 5 && mode == "pdf-page");
    if (!usable) {
        return unusableArguments;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    QImageReader::supportedImageFormats();
    QFontDatabase::families();
    // pdfium lists the system's fonts when its first document is made, and forgets them with its last.
    const QPdfDocument keepsFontsListed;
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        return noPictures;
    }
    try {
        confine();
    } catch (const std::exception &error) {
        kestro::Log::engine().error(std::string("Preview helper confinement refused: ") + error.what());
        return confinementRefused;
    }
    return answer(mode, file, std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 0);
}

} // namespace

int main(int argc, char **argv) {
    // Ended without exit handlers: the confinement forbids the tracing that a leak check at exit would need.
    ::_exit(run(argc, argv));
}
