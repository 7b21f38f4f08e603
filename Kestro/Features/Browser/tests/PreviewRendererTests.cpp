#include <signal.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/PreviewPictures.h"
#include "Features/Browser/PreviewRenderer.h"
#include "Features/Browser/PreviewWindow.h"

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

// `count` pages of 200 x 100 points, each an object of its own.
QByteArray pdfWithPages(int count) {
    QByteArray kids;
    QByteArray pages;
    for (int page = 0; page < count; ++page) {
        const QByteArray number = QByteArray::number(page + 4);
        kids += number + " 0 R ";
        pages += number + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 3 0 R>>endobj\n";
    }
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[" + kids + "]/Count " +
           QByteArray::number(count) +
           ">>endobj\n3 0 obj<</Length 26>>stream\n0 0 1 rg 20 20 160 60 re f\nendstream endobj\n" + pages +
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

QByteArray png(QSize size, const char *format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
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
    // Scaled to the pixels of one picture: 4032 x 3024 (a phone's photo), 3000 x 3000, and an A4 page drawn 2600
    // wide (a maximised preview on a large screen).
    const Case cases[] = {
        {"photo.png", png({300, 200}), PreviewKind::image, 0, QSize(300, 200)},
        {"phone.jpg", png({4032, 3024}, "JPG"), PreviewKind::image, 0, QSize(3344, 2508)},
        {"square.png", png({3000, 3000}), PreviewKind::image, 0, QSize(2896, 2896)},
        {"huge.png", png({6000, 100}), PreviewKind::image, 0, QSize(PreviewPictures::largestExtent, 68)},
        {"bomb.png", decompressionBombPng(), PreviewKind::image, 0, PreviewRefusal::tooLarge},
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

TEST_F(RendererFixture, APdfIsLaidOutWithinTheBoundsOfOnePreviewAndOnlyThosePagesAreDrawn) {
    struct Case {
        int pages;
        int width;
        std::size_t laidOut;
    };
    // The page limit, and the pixels of one preview together.
    for (const Case testCase : {Case{60, 400, PreviewPictures::pageLimit}, Case{14, 2048, 12}}) {
        const QString file = write(QStringLiteral("pages.pdf"), pdfWithPages(testCase.pages));
        const PreviewRenderer renderer(PreviewRenderer::bundledHelper(), 120s);
        std::optional<PreviewDrawn<std::vector<QSize>>> sizes;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto measuring = renderer.pdfLayout(file, testCase.width);
            sizes.emplace(co_await measuring);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return sizes.has_value(); }, 150000));
        ASSERT_TRUE(std::holds_alternative<std::vector<QSize>>(*sizes)) << testCase.pages;
        EXPECT_EQ(std::get<std::vector<QSize>>(*sizes),
                  std::vector<QSize>(testCase.laidOut, QSize(testCase.width, testCase.width / 2)));
        const auto last = static_cast<int>(testCase.laidOut) - 1;
        EXPECT_TRUE(std::holds_alternative<QImage>(render(renderer, file, PreviewKind::pdf, testCase.width)));
        std::optional<Picture> beyond;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto drawing = renderer.renderPdfPage(file, testCase.width, last + 1);
            beyond.emplace(co_await drawing);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return beyond.has_value(); }, 150000));
        EXPECT_FALSE(std::holds_alternative<QImage>(*beyond)) << testCase.pages;
    }
}

TEST_F(RendererFixture, APdfPageIsDrawnOnlyOnceItIsScrolledTo) {
    PreviewWindow preview;
    preview.showFile(write(QStringLiteral("pages.pdf"), pdfWithPages(20)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isPageDrawn(0) && !preview.isRendering(); }, 30000));
    EXPECT_EQ(preview.shown(), PreviewWindow::Shown::pdf);
    EXPECT_FALSE(preview.isPageDrawn(19));
    auto *pages = preview.findChild<QScrollArea *>();
    pages->verticalScrollBar()->setValue(pages->verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isPageDrawn(19); }, 30000));
    EXPECT_FALSE(preview.isPageDrawn(10));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isPageDrawn(0); }, 150000));
    const QLabel *page = nullptr;
    for (const QLabel *label : preview.findChildren<QLabel *>()) {
        if (label->isVisible() && !label->pixmap().isNull()) {
            page = label;
        }
    }
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pixmap().width(), 2 * page->width()) << "the page is drawn at the screen's pixels";
}

} // namespace
} // namespace kestro
