/*
 * Runs the preview helper as a separate process and turns the bytes it writes into a picture or a
 * page layout. The drawing calls build an argument list and await `run`, which starts the process,
 * gathers its output under a size cap and gives back the bytes or a refusal. `picture` and
 * `layout` then check those bytes against the bounds before their values are used. Failures reach
 * the caller as a `PreviewRefusal` value, and bytes that do not parse count as unreadable.
 */
#include "Features/Browser/PreviewRenderer.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <QCoro/QCoroProcess>

#include "Features/Browser/PreviewPictures.h"
#include "KestroEngine/SevenZipLocator.h"
#include "KestroSupport/ProcessRunner.h"

namespace kestro {

namespace {

// A full picture takes 8 + 8,388,608 x 4 = 33,554,440 bytes and a layout of 200 pages 4 + 200 x 8
// = 1,604, so the picture sets the cap.
constexpr std::int64_t largestAnswer =
    std::max(PreviewPictures::headerBytes + PreviewPictures::pixelsPerPicture * PreviewPictures::bytesPerPixel,
             PreviewPictures::pageCountBytes +
                 static_cast<std::int64_t>(PreviewPictures::pageLimit) * PreviewPictures::headerBytes);

// The helper starts with an environment of its own and no descriptor but its standard streams: a decoder that
// runs away with it finds no session bus, display or the session's runtime folder named, and nothing of the program
// open. Its graphics library looks for a runtime folder as it starts, and without one makes one in the temporary
// folder: it gets an empty, private one of its own.
void isolate(QProcess &helper, const QTemporaryDir &runtimeFolder) {
    QProcessEnvironment environment;
    for (const auto &[name, value] : ProcessRunner::freshEnvironment()) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder.path());
    helper.setProcessEnvironment(environment);
    // The modifier runs in the child between fork and exec, so it does no more than one system
    // call. Descriptors from 3 up are marked to close at the exec instead of being closed here,
    // which leaves QProcess its own until then.
    helper.setChildProcessModifier([] { ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC); });
}

// Reads four bytes, which the caller must have checked are there. It goes from the highest byte
// down: 00 10 00 00 gives 0x1000, or 4096. The cast keeps a byte above 127 from spreading its sign
// over the higher bits.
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

namespace {

// The sides in a header at `offset`, when they are within the bounds of one picture.
std::optional<QSize> pictureSize(const QByteArray &answer, qsizetype offset) {
    if (answer.size() - offset < PreviewPictures::headerBytes) {
        return std::nullopt;
    }
    const std::uint32_t width = readLittleEndian(answer.constData() + offset);
    const std::uint32_t height = readLittleEndian(answer.constData() + offset + 4);
    // The product has a bound of its own: 4096 x 2048 is exactly the 8,388,608 pixels allowed,
    // while 4096 x 4096 is refused although both sides are within the limit. After this the sides
    // fit an `int`.
    if (width == 0 || height == 0 || width > PreviewPictures::largestExtent ||
        height > PreviewPictures::largestExtent ||
        static_cast<std::int64_t>(width) * height > PreviewPictures::pixelsPerPicture) {
        return std::nullopt;
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

} // namespace

std::optional<QImage> PreviewRenderer::picture(const QByteArray &answer) {
    const auto size = pictureSize(answer, 0);
    if (!size) {
        return std::nullopt;
    }
    const auto rowBytes = static_cast<qsizetype>(size->width()) * PreviewPictures::bytesPerPixel;
    // The length must match exactly, or the copy below could read past the end: 100 x 50 takes 8 +
    // 400 x 50 = 20,008 bytes.
    if (answer.size() != PreviewPictures::headerBytes + rowBytes * size->height()) {
        return std::nullopt;
    }
    QImage picture(*size, QImage::Format_RGBA8888);
    for (int row = 0; row < picture.height(); ++row) {
        std::memcpy(picture.scanLine(row), answer.constData() + PreviewPictures::headerBytes + row * rowBytes,
                    static_cast<std::size_t>(rowBytes));
    }
    return picture;
}

std::optional<PdfLayout> PreviewRenderer::layout(const QByteArray &answer) {
    const qsizetype headers = answer.size() - PreviewPictures::pageCountBytes;
    // At least one whole page header must follow the count, which also guarantees the four bytes
    // read next.
    if (headers <= 0 || headers % PreviewPictures::headerBytes != 0) {
        return std::nullopt;
    }
    // A count of 3 must come with 3 headers, 28 bytes in all; a count of 350 with 200 headers,
    // 1,604 bytes.
    const std::uint32_t pageCount = readLittleEndian(answer.constData());
    // Every page is laid out up to the limit, and no more.
    if (pageCount > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
        headers / PreviewPictures::headerBytes != std::min<std::int64_t>(pageCount, PreviewPictures::pageLimit)) {
        return std::nullopt;
    }
    PdfLayout layout{.pageCount = static_cast<int>(pageCount), .pages = {}};
    for (qsizetype offset = PreviewPictures::pageCountBytes; offset < answer.size();
         offset += PreviewPictures::headerBytes) {
        // One page out of bounds refuses the whole layout, so callers may divide by the width of a
        // page they are given.
        const auto size = pictureSize(answer, offset);
        if (!size) {
            return std::nullopt;
        }
        layout.pages.push_back(*size);
    }
    return layout;
}

namespace {

// A refusal passes through unchanged, so that "too large" is not lost on the way to the caller.
PreviewDrawn<QImage> onlyPicture(const PreviewDrawn<QByteArray> &answer) {
    if (const auto *refusal = std::get_if<PreviewRefusal>(&answer)) {
        return *refusal;
    }
    auto drawn = PreviewRenderer::picture(std::get<QByteArray>(answer));
    if (!drawn) {
        return PreviewRefusal::unreadable;
    }
    return std::move(*drawn);
}

} // namespace

QCoro::Task<PreviewDrawn<QImage>> PreviewRenderer::renderImage(QString file, std::stop_token stop) const {
    // Arguments named first: GCC mishandles a braced list inside a co_await.
    const QStringList arguments{QStringLiteral("image"), file, QStringLiteral("0")};
    const auto answer = co_await run(arguments, std::move(stop));
    co_return onlyPicture(answer);
}

QCoro::Task<PreviewDrawn<PdfLayout>> PreviewRenderer::pdfLayout(QString file, int width, std::stop_token stop) const {
    const QStringList arguments{QStringLiteral("pdf-layout"), file, QString::number(width)};
    const auto answer = co_await run(arguments, std::move(stop));
    if (const auto *refusal = std::get_if<PreviewRefusal>(&answer)) {
        co_return *refusal;
    }
    auto laidOut = layout(std::get<QByteArray>(answer));
    if (!laidOut) {
        co_return PreviewRefusal::unreadable;
    }
    co_return std::move(*laidOut);
}

QCoro::Task<PreviewDrawn<QImage>> PreviewRenderer::renderPdfPage(QString file, int width, int page,
                                                                 std::stop_token stop) const {
    const QStringList arguments{QStringLiteral("pdf-page"), file, QString::number(width), QString::number(page)};
    const auto answer = co_await run(arguments, std::move(stop));
    co_return onlyPicture(answer);
}

QCoro::Task<PreviewDrawn<QByteArray>> PreviewRenderer::run(QStringList arguments, std::stop_token stop) const {
    // With a stop already requested, the stop callback below would fire as it is constructed,
    // before there is a running helper to kill, and the helper would then start all the same.
    if (stop.stop_requested()) {
        co_return PreviewRefusal::unreadable;
    }
    // Owned by this call: whatever the caller does meanwhile, the helper ends with it, and its runtime folder goes.
    const QTemporaryDir runtimeFolder;
    if (!runtimeFolder.isValid()) {
        co_return PreviewRefusal::unreadable;
    }
    // Declared after the runtime folder and so destroyed before it: the helper is gone when its
    // folder is removed.
    const auto process = std::make_unique<QProcess>();
    process->setProgram(QString::fromStdString(helper_.string()));
    process->setArguments(arguments);
    // Kept apart from standard output, which carries the answer, and not gathered in memory.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    isolate(*process, runtimeFolder);
    QByteArray answer;
    bool outOfBounds = false;
    QProcess *helper = process.get();
    // Output is taken as it arrives so that the cap holds during the run; checked only at the end,
    // a helper that never stops writing could fill the program's memory until the time limit.
    QObject::connect(helper, &QProcess::readyReadStandardOutput, helper, [helper, &answer, &outOfBounds] {
        answer += helper->readAllStandardOutput();
        if (answer.size() > largestAnswer) {
            outOfBounds = true;
            helper->kill();
        }
    });
    // Stops come on the main thread, where the helper lives.
    const std::stop_callback stopping(stop, [helper] { helper->kill(); });
    // No co_await inside a condition: GCC mishandles it.
    bool finished = co_await qCoro(*process).start(QIODevice::ReadOnly);
    if (finished) {
        finished = co_await qCoro(*process).waitForFinished(timeLimit_);
    }
    if (!finished || outOfBounds || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        // Still running here means the time limit passed. Awaiting its end after the kill spares
        // the thread the blocking wait in QProcess's destructor.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            co_await qCoro(*process).waitForFinished(std::chrono::seconds(1));
        }
        // The exit code has a meaning only after a normal exit, so a timeout, a kill or an overrun
        // counts as unreadable.
        const bool tooLarge = finished && !outOfBounds && process->exitStatus() == QProcess::NormalExit &&
                              process->exitCode() == PreviewPictures::tooLargeStatus;
        co_return tooLarge ? PreviewRefusal::tooLarge : PreviewRefusal::unreadable;
    }
    // Takes what is still buffered since the last signal, which is why the cap is checked once
    // more.
    answer += process->readAllStandardOutput();
    if (answer.size() > largestAnswer) {
        co_return PreviewRefusal::unreadable;
    }
    co_return answer;
}

} // namespace kestro
