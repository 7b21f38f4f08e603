#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/PreviewRenderer.h"
#include "KestroTesting/EscapeProbe.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {
const char *escapeProbePath();
} // namespace kestro::testing

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The real preview helper drawing a picture, with a decoder that does its worst once the helper is confined: every
// way out is refused.
TEST(PreviewHelperEscape, AnExploitedDecoderFindsEveryWayOutRefused) {
    testing::ScratchFolder folder;
    QImage picture(8, 8, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "picture.png").string())));
    const testing::EscapeTargets targets(folder);
    const auto verdicts =
        testing::verdictsOfProbe(PreviewRenderer::bundledHelper(), {"image", (folder / "picture.png").string(), "0"},
                                 std::nullopt, testing::escapeProbePath(), targets);
    testing::expectEveryWayOutRefused(verdicts, targets);
}

// A stand-in helper notes what it started with: nothing of the session, and none of the program's descriptors.
TEST(PreviewHelperEscape, TheHelperStartsWithAnEnvironmentOfItsOwnAndNoDescriptorOfTheProgram) {
    testing::ScratchFolder folder;
    folder.write("helper", "#!/bin/sh\nenv > \"$0.environment\"\nls -l /proc/self/fd/ > \"$0.descriptors\"\nexit 1\n");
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
}

} // namespace
} // namespace kestro
