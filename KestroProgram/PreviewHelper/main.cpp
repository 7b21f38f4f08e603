// kestro-preview-helper: draws the pictures of one image or PDF file for the preview window, confined, and writes
// them to standard output as `PreviewPictures` describes. Arguments: "image" or "pdf", the file, the page width.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include "Features/Browser/PreviewPictures.h"
#include "PreviewDrawing.h"
#include "Worker/Confinement.h"

namespace {

using kestro::PreviewPictures;

constexpr int noPictures = 1;
constexpr int unusableArguments = 2;
constexpr int confinementRefused = 3;
constexpr int outputLost = 4;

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

bool writePicture(const QImage &picture) {
    unsigned char header[PreviewPictures::headerBytes];
    for (int index = 0; index < 4; ++index) {
        header[index] = static_cast<unsigned char>(static_cast<std::uint32_t>(picture.width()) >> (8 * index));
        header[4 + index] = static_cast<unsigned char>(static_cast<std::uint32_t>(picture.height()) >> (8 * index));
    }
    if (!writeAll(header, sizeof header)) {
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

// Everything that reads outside the given file happens before: the platform, its fonts and the image plugins.
void confine() {
    kestro::worker::Confinement::limitAddressSpace(addressSpaceBudget);
    kestro::worker::Confinement::restrictFiles({});
    kestro::worker::Confinement::forbidDangerousCalls();
    const rlimit processor{processorSeconds, processorSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &processor);
}

int run(int argc, char **argv) {
    if (argc != 4 || (std::strcmp(argv[1], "image") != 0 && std::strcmp(argv[1], "pdf") != 0)) {
        return unusableArguments;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    QImageReader::supportedImageFormats();
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        return noPictures;
    }
    try {
        confine();
    } catch (const std::exception &) {
        return confinementRefused;
    }
    const bool isPdf = std::strcmp(argv[1], "pdf") == 0;
    const auto pictures =
        isPdf ? kestro::PreviewDrawing::pdf(file, std::atoi(argv[3])) : kestro::PreviewDrawing::image(file);
    if (!pictures) {
        return noPictures;
    }
    for (const QImage &picture : *pictures) {
        if (!writePicture(picture)) {
            return outputLost;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Ended without exit handlers: the confinement forbids the tracing that a leak check at exit would need.
    ::_exit(run(argc, argv));
}
