#include <signal.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/PdfPageView.h"
#include "Features/Browser/PdfPagesView.h"
#include "Features/Browser/PreviewPictures.h"
#include "Features/Browser/PreviewRenderer.h"
#include "Features/Browser/PreviewWindow.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using Picture = PreviewDrawn<QImage>;

enum class PreviewKind { image, pdf };

QByteArray bigEndian(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int index = 0; index < 4; ++index) {
        bytes[index] = static_cast<char>(value >> (8 * (3 - index)));
    }
    return bytes;
}

std::uint32_t crc32(const QByteArray &bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

QByteArray chunk(const char *type, const QByteArray &data) {
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(crc32(typed));
}

// A few kilobytes that inflate to a 20,000 x 20,000 picture.
QByteArray decompressionBombPng() {
    QByteArray header = bigEndian(20000) + bigEndian(20000);
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray rows = qCompress(QByteArray(64 * 1024 * 1024, '\0'), 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", rows) + chunk("IEND", {});
}

QByteArray pdfWithPage(const char *mediaBox) {
    return QByteArray("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[") +
           mediaBox +
           "]/Contents 4 0 R>>endobj\n4 0 obj<</Length 26>>stream\n0 0 1 rg 20 20 160 60 re f\nendstream endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

// `count` pages of `mediaBox`, each an object of its own.
QByteArray pdfWithPages(int count, const char *mediaBox = "0 0 200 100") {
    QByteArray kids;
    QByteArray pages;
    for (int page = 0; page < count; ++page) {
        const QByteArray number = QByteArray::number(page + 4);
        kids += number + " 0 R ";
        pages += number + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[" + mediaBox + "]/Contents 3 0 R>>endobj\n";
    }
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[" + kids + "]/Count " +
           QByteArray::number(count) +
           ">>endobj\n3 0 obj<</Length 26>>stream\n0 0 1 rg 20 20 160 60 re f\nendstream endobj\n" + pages +
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

// The file bytes of `image` in `format`, encoded on a thread that has ended when they are back. The JPEG library's
// thread-local lives in a block that GCC 12's leak checker sizes by a guess, which may be wrong; a thread still
// holding such a block when the run ends can crash the checker as it scans it.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    std::thread([&] {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
    }).join();
    return bytes;
}

QByteArray png(QSize size, const char *format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return encoded(image, format);
}

// A camera's photo in grey: the pixels a decoder meets are those of a colour one, at a quarter of the test's memory.
QByteArray greyJpeg(QSize size) {
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(Qt::darkGray);
    return encoded(image, "JPG");
}

// A small JPEG whose frame header declares `size`: a reader learns the size from the header alone.
QByteArray jpegDeclaring(QSize size) {
    QByteArray bytes = greyJpeg({16, 16});
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    EXPECT_GT(frame, 0);
    const auto put = [&](qsizetype at, int value) {
        bytes[at] = static_cast<char>(value >> 8);
        bytes[at + 1] = static_cast<char>(value & 0xff);
    };
    put(frame + 5, size.height());
    put(frame + 7, size.width());
    return bytes;
}

// Waits for `done` while the event loop runs: the window reads a helper's answer as fast as the pipe fills, where
// QTest::qWaitFor sleeps between its rounds. The deadline only stops a hang.
bool waitWhileRunning(const std::function<bool()> &done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(10);
    QTimer::singleShot(150s, &loop, &QEventLoop::quit);
    if (!done()) {
        loop.exec();
    }
    return done();
}

bool isRunning(pid_t process) {
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

struct RendererFixture : ::testing::Test {
    QTemporaryDir folder;

    QString write(const QString &name, const QByteArray &bytes, bool executable = false) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        if (executable) {
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return file.fileName();
    }
    // An image's picture, or a PDF's first page.
    static Picture render(const PreviewRenderer &renderer, const QString &file, PreviewKind kind, int width = 400) {
        std::optional<Picture> answer;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto drawing =
                kind == PreviewKind::image ? renderer.renderImage(file) : renderer.renderPdfPage(file, width, 0);
            answer.emplace(co_await drawing);
        });
        // A generous bound: the stand-in that hangs is ended only by the renderer's own time limit.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 150000));
        return answer.value_or(PreviewRefusal::unreadable);
    }
};

// The sides of a drawn picture, or why there is none.
using Expected = std::variant<QSize, PreviewRefusal>;

Expected outcomeOf(const Picture &picture) {
    if (const auto *drawn = std::get_if<QImage>(&picture)) {
        return drawn->size();
    }
    return std::get<PreviewRefusal>(picture);
}

TEST_F(RendererFixture, TheHelperScalesPicturesIntoItsBoundsAndRefusesOnlyWhatCannotBeDecodedWithinThem) {
    struct Case {
        const char *name;
        QByteArray bytes;
        PreviewKind kind;
        int width;
        Expected drawn;
    };
    // Scaled to the pixels of one picture: 4032 x 3024 (a phone's photo), 3000 x 3000, a 61 MP camera's photo (its
    // reader decodes it at 3/8 of its size), and an A4 page drawn 2600 wide (a maximised preview on a large screen).
    const Case cases[] = {
        {"photo.png", png({300, 200}), PreviewKind::image, 0, QSize(300, 200)},
        {"phone.jpg", png({4032, 3024}, "JPG"), PreviewKind::image, 0, QSize(3344, 2508)},
        {"square.png", png({3000, 3000}), PreviewKind::image, 0, QSize(2896, 2896)},
        {"huge.png", png({6000, 100}), PreviewKind::image, 0, QSize(PreviewPictures::largestExtent, 68)},
        {"camera.jpg", greyJpeg({9504, 6336}), PreviewKind::image, 0, QSize(3547, 2364)},
        {"bomb.png", decompressionBombPng(), PreviewKind::image, 0, PreviewRefusal::tooLarge},
        {"giant.jpg", jpegDeclaring({65000, 65000}), PreviewKind::image, 0, PreviewRefusal::tooLarge},
        {"noise.png", QByteArray(4096, '\x5a'), PreviewKind::image, 0, PreviewRefusal::unreadable},
        {"page.pdf", pdfWithPage("0 0 200 100"), PreviewKind::pdf, 400, QSize(400, 200)},
        {"a4.pdf", pdfWithPage("0 0 595 842"), PreviewKind::pdf, 2600, QSize(2434, 3445)},
        {"tall.pdf", pdfWithPage("0 0 3 14400"), PreviewKind::pdf, 400, PreviewRefusal::tooLarge},
    };
    // Large pictures take their time on a busy machine; only the bounds are under test here.
    const PreviewRenderer renderer(PreviewRenderer::bundledHelper(), 120s);
    for (const Case &testCase : cases) {
        const Picture picture = render(renderer, write(testCase.name, testCase.bytes), testCase.kind, testCase.width);
        EXPECT_EQ(outcomeOf(picture), testCase.drawn) << testCase.name;
    }
}

// The layout names the document's pages, each at the width asked for, up to the page limit; a page beyond it is not
// drawn.
TEST_F(RendererFixture, APdfIsLaidOutUpToThePageLimitAndOnlyThosePagesAreDrawn) {
    struct Case {
        int pages;
        int width;
        std::size_t laidOut;
    };
    for (const Case testCase : {Case{14, 2048, 14}, Case{PreviewPictures::pageLimit + 10, 400,
                                                         static_cast<std::size_t>(PreviewPictures::pageLimit)}}) {
        const QString file = write(QStringLiteral("pages.pdf"), pdfWithPages(testCase.pages));
        const PreviewRenderer renderer(PreviewRenderer::bundledHelper(), 120s);
        std::optional<PreviewDrawn<PdfLayout>> layout;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto measuring = renderer.pdfLayout(file, testCase.width);
            layout.emplace(co_await measuring);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return layout.has_value(); }, 150000));
        ASSERT_TRUE(std::holds_alternative<PdfLayout>(*layout)) << testCase.pages;
        EXPECT_EQ(std::get<PdfLayout>(*layout),
                  (PdfLayout{testCase.pages,
                             std::vector<QSize>(testCase.laidOut, QSize(testCase.width, testCase.width / 2))}));
        const auto last = static_cast<int>(testCase.laidOut) - 1;
        for (const int page : {last, last + 1}) {
            std::optional<Picture> drawn;
            spawnOnMain([&]() -> QCoro::Task<> {
                auto drawing = renderer.renderPdfPage(file, testCase.width, page);
                drawn.emplace(co_await drawing);
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.has_value(); }, 150000));
            EXPECT_EQ(std::holds_alternative<QImage>(*drawn), page == last) << testCase.pages << " page " << page;
        }
    }
}

TEST_F(RendererFixture, APdfPageIsDrawnOnlyOnceItIsScrolledTo) {
    PreviewWindow preview;
    preview.showFile(write(QStringLiteral("pages.pdf"), pdfWithPages(20)));
    const PdfPagesView &pages = preview.pdfPages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.isPageDrawn(0) && !preview.isRendering(); }, 30000));
    EXPECT_EQ(preview.shown(), PreviewWindow::Shown::pdf);
    EXPECT_FALSE(pages.isPageDrawn(19));
    auto *scrolled = preview.findChild<QScrollArea *>();
    scrolled->verticalScrollBar()->setValue(scrolled->verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.isPageDrawn(19); }, 30000));
    EXPECT_FALSE(pages.isPageDrawn(10));
}

// Widened, the window lays the pages out at its new width and draws the page in view again for it.
TEST_F(RendererFixture, ThePagesAreLaidOutAgainWhenTheWindowIsResized) {
    PreviewWindow preview;
    preview.resize(500, 400);
    preview.showFile(write(QStringLiteral("pages.pdf"), pdfWithPages(3)));
    const PdfPagesView &pages = preview.pdfPages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.isPageDrawn(0) && !preview.isRendering(); }, 30000));
    auto *first = preview.findChild<PdfPageView *>();
    const int narrow = first->width();

    preview.resize(900, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->width() > narrow; }, 30000));
    EXPECT_EQ(first->width(), pages.pageWidth());
    EXPECT_EQ(first->height(), first->width() / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.isPageDrawn(0) && !preview.isRendering(); }, 30000));
    EXPECT_EQ(first->picture().width(), first->width()) << "drawn again at the new width";
}

// A page the helper cannot draw says so in its place; the document and its other pages still show.
TEST_F(RendererFixture, APageThatCannotBeDrawnShowsAsFailedAndTheOthersStill) {
    // Lays out three pages of 200 x 100 and draws each as two pixels, but fails the second.
    const QString standIn =
        write("second-fails",
              "#!/bin/sh\n"
              "case \"$1\" in\n"
              "pdf-layout) printf '\\003\\000\\000\\000'\n"
              "  for page in 1 2 3; do printf '\\310\\000\\000\\000\\144\\000\\000\\000'; done ;;\n"
              "pdf-page) [ \"$4\" = 1 ] && exit 1\n"
              "  printf '\\002\\000\\000\\000\\001\\000\\000\\000\\377\\377\\377\\377\\000\\000\\377\\377' ;;\n"
              "esac\n",
              true);
    PreviewWindow preview;
    preview.resize(400, 1000);
    preview.setRenderer(PreviewRenderer(standIn.toStdString(), 120s));
    preview.showFile(write(QStringLiteral("pages.pdf"), pdfWithPages(3)));
    const PdfPagesView &pages = preview.pdfPages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.isPageDrawn(2) && !preview.isRendering(); }, 30000));
    EXPECT_EQ(preview.shown(), PreviewWindow::Shown::pdf);
    EXPECT_TRUE(pages.isPageDrawn(0));
    EXPECT_TRUE(pages.hasPageFailed(1));
    EXPECT_FALSE(pages.isPageDrawn(1));
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        const testing::AppearanceScope appearance(mode);
        QCoreApplication::processEvents();
        const QImage image = preview.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, mode == AppearanceMode::light ? "preview-page-failed-light"
                                                                    : "preview-page-failed-dark");
    }
}

TEST_F(RendererFixture, AHelperThatCrashesHangsOrOverrunsGivesNoPictures) {
    const QString picture = write("photo.png", png({30, 20}));
    const std::pair<const char *, const char *> standIns[] = {
        {"crashes", "#!/bin/sh\nkill -SEGV $$\n"},
        {"hangs", "#!/bin/sh\nexec sleep 60\n"},
        {"fails", "#!/bin/sh\nexit 1\n"},
        {"overruns", "#!/bin/sh\nprintf '\\377\\377\\377\\000\\001\\000\\000\\000'\n"},
        {"cut-short", "#!/bin/sh\nprintf '\\002\\000\\000\\000\\002\\000\\000\\000abc'\n"},
    };
    for (const auto &[name, script] : standIns) {
        const PreviewRenderer renderer(write(name, script, true).toStdString(), 2s);
        EXPECT_EQ(outcomeOf(render(renderer, picture, PreviewKind::image)), Expected(PreviewRefusal::unreadable))
            << name;
    }
    EXPECT_EQ(outcomeOf(render(PreviewRenderer(folder.filePath("missing").toStdString()), picture, PreviewKind::image)),
              Expected(PreviewRefusal::unreadable));
}

TEST_F(RendererFixture, AHelperRunEndsWhenThePreviewMovesOnOrCloses) {
    const QString picture = write("photo.png", png({30, 20}));
    const QString started = folder.filePath("started");
    // Tells its process id, then draws for as long as it is let.
    const QString standIn = write(
        "slow",
        ("#!/bin/sh\necho $$ > '" + started + "'.new\nmv '" + started + "'.new '" + started + "'\nexec sleep 60\n")
            .toUtf8(),
        true);
    for (const bool closes : {false, true}) {
        QFile::remove(started);
        auto *preview = new PreviewWindow;
        preview->setRenderer(PreviewRenderer(standIn.toStdString(), 120s));
        preview->showFile(picture);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 30000));
        QFile pidFile(started);
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const auto helper = static_cast<pid_t>(pidFile.readAll().trimmed().toLongLong());
        ASSERT_GT(helper, 0);
        ASSERT_TRUE(isRunning(helper));
        EXPECT_EQ(preview->shown(), PreviewWindow::Shown::drawing) << "a busy sign while the helper draws";
        if (!closes) {
            for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
                const testing::AppearanceScope appearance(mode);
                QCoreApplication::processEvents();
                testing::keepRendering(preview->grab().toImage(), mode == AppearanceMode::light
                                                                      ? "preview-drawing-light"
                                                                      : "preview-drawing-dark");
            }
        }
        if (closes) {
            preview->close();
        } else {
            preview->showName(QStringLiteral("next.txt"), false);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !isRunning(helper); }, 30000)) << (closes ? "closes" : "moves on");
        if (!closes) {
            delete preview;
        }
    }
}

TEST_F(RendererFixture, ThePreviewShowsTheOtherPageForWhatTheHelperRefusesAndSaysWhenItIsTooLarge) {
    PreviewWindow preview;
    preview.setRenderer(PreviewRenderer(PreviewRenderer::bundledHelper(), 120s));
    for (const auto &[name, bytes, shown] :
         {std::tuple{"bomb.png", decompressionBombPng(), PreviewWindow::Shown::tooLarge},
          std::tuple{"noise.png", QByteArray(4096, '\x5a'), PreviewWindow::Shown::other},
          std::tuple{"tall.pdf", pdfWithPage("0 0 3 14400"), PreviewWindow::Shown::tooLarge},
          std::tuple{"phone.jpg", png({4032, 3024}, "JPG"), PreviewWindow::Shown::image},
          std::tuple{"manual.pdf", pdfWithPages(3000), PreviewWindow::Shown::pdf},
          std::tuple{"camera.jpg", greyJpeg({9504, 6336}), PreviewWindow::Shown::image},
          std::tuple{"photo.png", png({30, 20}), PreviewWindow::Shown::image},
          std::tuple{"page.pdf", pdfWithPage("0 0 200 100"), PreviewWindow::Shown::pdf}}) {
        preview.showFile(write(name, bytes));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isRendering(); }, 150000)) << name;
        EXPECT_EQ(preview.shown(), shown) << name;
    }
}

// Runs at a device pixel ratio of 2 (see the tests' main).
struct PreviewAtDoubleDensity : RendererFixture {
    void SetUp() override {
        if (!qFuzzyCompare(qApp->devicePixelRatio(), 2.0)) {
            GTEST_SKIP() << "runs alone, at a device pixel ratio of 2";
        }
    }
};

// On a screen of two device pixels to the logical pixel, a picture and a PDF page are drawn with the screen's pixels,
// not drawn at logical size and enlarged.
TEST_F(PreviewAtDoubleDensity, PicturesAndPagesAreDrawnWithTheScreensPixels) {
    PreviewWindow preview;
    preview.setRenderer(PreviewRenderer(PreviewRenderer::bundledHelper(), 120s));
    preview.resize(400, 300);
    const auto shownPixmap = [&]() -> QPixmap {
        for (const QLabel *label : preview.findChildren<QLabel *>()) {
            if (label->isVisible() && !label->pixmap().isNull() && label->width() > 100) {
                return label->pixmap();
            }
        }
        return {};
    };

    preview.showFile(write("photo.png", png({1600, 1200})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isRendering(); }, 150000));
    ASSERT_EQ(preview.shown(), PreviewWindow::Shown::image);
    QPixmap shown = shownPixmap();
    EXPECT_EQ(shown.devicePixelRatio(), 2.0);
    EXPECT_GT(shown.width(), 500) << "more pixels than the window's logical width";
    EXPECT_EQ(shown.deviceIndependentSize().toSize().width() * 2, shown.width());

    preview.showFile(write("page.pdf", pdfWithPage("0 0 200 100")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.pdfPages().isPageDrawn(0); }, 150000));
    const auto *page = preview.findChild<PdfPageView *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->picture().width(), 2 * page->width()) << "the page is drawn at the screen's pixels";
}

// A long document in the window's first size on a screen of double density: scrolled through, every page is drawn as
// it comes into view, down to the last, while the pictures held stay within the pixels of one preview.
TEST_F(PreviewAtDoubleDensity, AFortyPageA4DocumentScrollsToItsLastPage) {
    PreviewWindow preview;
    preview.setRenderer(PreviewRenderer(PreviewRenderer::bundledHelper(), 120s));
    preview.showFile(write("report.pdf", pdfWithPages(40, "0 0 595 842")));
    const PdfPagesView &pages = preview.pdfPages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.isPageDrawn(0) && !preview.isRendering(); }, 150000));
    const auto views = preview.findChildren<PdfPageView *>();
    ASSERT_EQ(views.size(), 40);

    auto *scrolled = preview.findChild<QScrollArea *>();
    for (int page = 0; page < std::ssize(views); ++page) {
        scrolled->ensureWidgetVisible(views[page], 0, 0);
        ASSERT_TRUE(waitWhileRunning([&] { return pages.isPageDrawn(page); })) << "page " << page + 1;
        EXPECT_LE(pages.heldPixels(), PreviewPictures::pixelsPerPreview) << "page " << page + 1;
    }
    EXPECT_FALSE(pages.isPageDrawn(0)) << "the first page gave its picture up";
    testing::keepRendering(preview.grab().toImage(), "preview-pdf-last-page");
}

} // namespace
} // namespace kestro
