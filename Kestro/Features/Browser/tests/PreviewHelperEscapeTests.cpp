#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/PreviewPictures.h"
#include "Features/Browser/PreviewRenderer.h"
#include "KestroTesting/EscapeProbe.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {
const char *escapeProbePath();
} // namespace kestro::testing

namespace kestro {
namespace {

using namespace std::chrono_literals;

std::filesystem::path writePicture(const testing::ScratchFolder &folder) {
    QImage picture(8, 8, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    const auto path = folder / "picture.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(path.string())));
    return path;
}

// The real preview helper drawing a picture, with a decoder that does its worst once the helper is confined: every
// way out is refused, on this kernel, on one whose Landlock cannot scope signals, and on one without Landlock; and
// without the decoder's tries, the same helper draws the picture there.
TEST(PreviewHelperEscape, AnExploitedDecoderFindsEveryWayOutRefused) {
    for (const auto &kernel : testing::kernelLooks) {
        SCOPED_TRACE(kernel.name);
        testing::ScratchFolder folder;
        const auto picture = writePicture(folder);
        const testing::EscapeTargets targets(folder, picture);
        const auto output = testing::runWithProbe(PreviewRenderer::bundledHelper(), {"image", picture.string(), "0"},
                                                  std::nullopt, testing::escapeProbePath(), targets, kernel);
        testing::expectEveryWayOutRefused(testing::verdictsOfProbe(output), targets);

        const auto drawn =
            testing::runWithProbe(PreviewRenderer::bundledHelper(), {"image", picture.string(), "0"}, std::nullopt,
                                  testing::escapeProbePath(), targets, testing::workingOn(kernel));
        EXPECT_EQ(drawn.exitCode, 0) << drawn.stderr;
        EXPECT_FALSE(drawn.stdout.empty());
        testing::expectSaysHowItIsConfined(drawn, kernel, "the preview helper");
    }
}

// A one-page PDF whose only content is "Kestro" in Helvetica, which the file does not embed: its text can be drawn
// only with a font of the system's.
std::filesystem::path writePdfNeedingASystemFont(const testing::ScratchFolder &folder) {
    const std::string content = "BT /F1 60 Tf 10 30 Td (Kestro) Tj ET";
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const auto directory = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        const auto number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(directory) + "\n%%EOF\n";
    const auto path = folder / "system-font.pdf";
    testing::writeFile(path, pdf);
    return path;
}

// The dark pixels of the picture that the helper answered, on its white paper.
int darkPixels(const std::string &answer) {
    int dark = 0;
    for (std::size_t pixel = PreviewPictures::headerBytes; pixel + PreviewPictures::bytesPerPixel <= answer.size();
         pixel += PreviewPictures::bytesPerPixel) {
        dark += static_cast<unsigned char>(answer[pixel]) < 128 ? 1 : 0;
    }
    return dark;
}

// The confined helper draws a PDF's text in a font of the system's, which it loaded before it was confined.
TEST(PreviewHelperEscape, APdfWhoseTextNeedsASystemFontIsDrawnWithItsText) {
    for (const auto &kernel : testing::kernelLooks) {
        SCOPED_TRACE(kernel.name);
        testing::ScratchFolder folder;
        const auto pdf = writePdfNeedingASystemFont(folder);
        const testing::EscapeTargets targets(folder, pdf);
        const auto drawn =
            testing::runWithProbe(PreviewRenderer::bundledHelper(), {"pdf-page", pdf.string(), "480", "0"},
                                  std::nullopt, testing::escapeProbePath(), targets, testing::workingOn(kernel));
        EXPECT_EQ(drawn.exitCode, 0) << drawn.stderr;
        EXPECT_EQ(drawn.stderr.find("Fontconfig error"), std::string::npos) << drawn.stderr;
        EXPECT_GT(darkPixels(drawn.stdout), 500) << drawn.stderr;
    }
}

// Where its files can be confined in no way, the helper draws nothing and its log line says why, naming it.
TEST(PreviewHelperEscape, AHelperThatCannotBeConfinedRefusesToRun) {
    testing::ScratchFolder folder;
    const auto picture = writePicture(folder);
    const testing::EscapeTargets targets(folder, picture);
    const auto output =
        testing::runWithProbe(PreviewRenderer::bundledHelper(), {"image", picture.string(), "0"}, std::nullopt,
                              testing::escapeProbePath(), targets, testing::neitherLandlockNorNamespaces);
    EXPECT_NE(output.exitCode, 0);
    EXPECT_EQ(output.stdout, "");
    EXPECT_NE(output.stderr.find("neither Landlock nor a user namespace to confine the preview helper's files"),
              std::string::npos)
        << output.stderr;
    EXPECT_EQ(output.stderr.find("archive worker"), std::string::npos) << output.stderr;
}

// A stand-in helper notes what it started with: nothing of the session, none of the program's descriptors, and a
// private runtime folder of its own, gone once it has ended.
TEST(PreviewHelperEscape, TheHelperStartsWithAnEnvironmentOfItsOwnAndNoDescriptorOfTheProgram) {
    testing::ScratchFolder folder;
    folder.write("helper", "#!/bin/sh\nenv > \"$0.environment\"\nls -l /proc/self/fd/ > \"$0.descriptors\"\n"
                           "stat -c %a \"$XDG_RUNTIME_DIR\" > \"$0.runtime\"\nexit 1\n");
    std::filesystem::permissions(folder / "helper", std::filesystem::perms::owner_all);
    folder.write("held-open.txt", "the program's");
    const int heldOpen = ::open((folder / "held-open.txt").c_str(), O_RDONLY); // inheritable
    const char *sessionNames[] = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    for (const char *name : sessionNames) {
        qputenv(name, "session-value");
    }
    const PreviewRenderer renderer(folder / "helper", 10s);
    std::optional<PreviewDrawn<QImage>> answer;
    spawnOnMain([&]() -> QCoro::Task<> {
        auto drawing = renderer.renderImage(QString::fromStdString((folder / "held-open.txt").string()));
        answer.emplace(co_await drawing);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    for (const char *name : sessionNames) {
        qunsetenv(name);
    }
    ::close(heldOpen);

    const auto environment = testing::readFile(folder / "helper.environment");
    EXPECT_NE(environment.find("PATH="), std::string::npos) << environment;
    EXPECT_EQ(environment.find("session-value"), std::string::npos) << environment;
    const auto descriptors = testing::readFile(folder / "helper.descriptors");
    EXPECT_NE(descriptors.find("helper.descriptors"), std::string::npos) << descriptors;
    EXPECT_EQ(descriptors.find("held-open.txt"), std::string::npos) << descriptors;
    EXPECT_EQ(testing::readFile(folder / "helper.runtime"), "700\n");
    const std::string runtimeName = "XDG_RUNTIME_DIR=";
    const auto runtime = environment.find(runtimeName);
    ASSERT_NE(runtime, std::string::npos) << environment;
    const auto valueStart = runtime + runtimeName.size();
    EXPECT_FALSE(
        std::filesystem::exists(environment.substr(valueStart, environment.find('\n', valueStart) - valueStart)));
}

} // namespace
} // namespace kestro
