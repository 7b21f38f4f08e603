#include "Features/Browser/PreviewRenderer.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <QProcess>

#include <QCoro/QCoroProcess>

#include "Features/Browser/PreviewPictures.h"
#include "KestroEngine/SevenZipLocator.h"

namespace kestro {

namespace {

constexpr std::int64_t largestAnswer =
    PreviewPictures::pixelsPerPreview * PreviewPictures::bytesPerPixel +
    static_cast<std::int64_t>(PreviewPictures::pageLimit) * PreviewPictures::headerBytes;

std::uint32_t readLittleEndian(const char *bytes) {
    std::uint32_t value = 0;
    for (int index = 3; index >= 0; --index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

} // namespace

PreviewRenderer::PreviewRenderer(std::filesystem::path helper, std::chrono::milliseconds timeLimit)
    : helper_(std::move(helper)), timeLimit_(timeLimit) {}

std::filesystem::path PreviewRenderer::bundledHelper() {
    return SevenZipLocator::mainBundleRoot() / "Contents/Helpers/kestro-preview-helper";
}

std::optional<std::vector<QImage>> PreviewRenderer::pictures(const QByteArray &answer) {
    std::vector<QImage> pictures;
    std::int64_t spent = 0;
    qsizetype offset = 0;
    while (offset < answer.size()) {
        if (answer.size() - offset < PreviewPictures::headerBytes ||
            std::ssize(pictures) >= PreviewPictures::pageLimit) {
            return std::nullopt;
        }
        const std::uint32_t width = readLittleEndian(answer.constData() + offset);
        const std::uint32_t height = readLittleEndian(answer.constData() + offset + 4);
        offset += PreviewPictures::headerBytes;
        if (width == 0 || height == 0 || width > PreviewPictures::largestExtent ||
            height > PreviewPictures::largestExtent) {
            return std::nullopt;
        }
        const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
        spent += pixels;
        if (pixels > PreviewPictures::pixelsPerPicture || spent > PreviewPictures::pixelsPerPreview ||
            answer.size() - offset < pixels * PreviewPictures::bytesPerPixel) {
            return std::nullopt;
        }
        QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
        const auto rowBytes = static_cast<std::size_t>(width) * PreviewPictures::bytesPerPixel;
        for (int row = 0; row < picture.height(); ++row) {
            std::memcpy(picture.scanLine(row), answer.constData() + offset, rowBytes);
            offset += static_cast<qsizetype>(rowBytes);
        }
        pictures.push_back(std::move(picture));
    }
    if (pictures.empty()) {
        return std::nullopt;
    }
    return pictures;
}

QCoro::Task<std::optional<std::vector<QImage>>> PreviewRenderer::render(QString file, Kind kind, int width) const {
    // Owned by this call: whatever the caller does meanwhile, the helper ends with it.
    const auto process = std::make_unique<QProcess>();
    process->setProgram(QString::fromStdString(helper_.string()));
    process->setArguments(
        {kind == Kind::pdf ? QStringLiteral("pdf") : QStringLiteral("image"), file, QString::number(width)});
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    QByteArray answer;
    bool outOfBounds = false;
    QProcess *helper = process.get();
    QObject::connect(helper, &QProcess::readyReadStandardOutput, helper, [helper, &answer, &outOfBounds] {
        answer += helper->readAllStandardOutput();
        if (answer.size() > largestAnswer) {
            outOfBounds = true;
            helper->kill();
        }
    });
    // No co_await inside a condition: GCC mishandles it.
    bool finished = co_await qCoro(*process).start(QIODevice::ReadOnly);
    if (finished) {
        finished = co_await qCoro(*process).waitForFinished(timeLimit_);
    }
    if (!finished || outOfBounds || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            co_await qCoro(*process).waitForFinished(std::chrono::seconds(1));
        }
        co_return std::nullopt;
    }
    answer += process->readAllStandardOutput();
    co_return pictures(answer);
}

} // namespace kestro
