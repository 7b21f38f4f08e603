#include <string>

#include <gtest/gtest.h>

#include "EngineTestPaths.h"
#include "KestroTesting/EscapeProbe.h"
#include "KestroTesting/ScratchFolder.h"
#include "Worker/WorkerWire.h"

namespace kestro {
namespace {

using testing::ScratchFolder;

std::string requestBytes(const ScratchFolder &folder, const char *archive, bool listsZipDirectory, bool extracts) {
    worker::Request request;
    request.paths = {(folder / archive).string()};
    request.listsZipDirectory = listsZipDirectory;
    request.scope = extracts ? worker::DataScope::none : worker::DataScope::all;
    if (extracts) {
        request.placement = worker::Placement{(folder / "staging").string(), ".kestro-part-probe-", {{0, {"a.txt"}}}};
    }
    const auto bytes = worker::encode(request);
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The real worker, listing and extracting zip and tar.gz archives, with a decoder that does its worst once the
// worker is confined: every way out is refused, on this kernel, on one whose Landlock cannot scope signals, and on
// one without Landlock; and without the decoder's tries, the same worker does its work there.
TEST(ArchiveWorkerEscape, AnExploitedDecoderFindsEveryWayOutRefused) {
    struct Case {
        const char *archive;
        bool listsZipDirectory;
        bool extracts;
    };
    for (const auto &kernel : testing::kernelLooks) {
        for (const auto &[archive, listsZipDirectory, extracts] :
             {Case{"a.zip", true, false}, Case{"a.zip", false, true}, Case{"a.tar.gz", false, false},
              Case{"a.tar.gz", false, true}}) {
            SCOPED_TRACE(kernel.name + ": " + archive + (extracts ? " extract" : " list"));
            ScratchFolder folder;
            folder.write("a.txt", "decoded");
            folder.run("bsdtar -cf a.zip --format zip a.txt && bsdtar -czf a.tar.gz a.txt");
            std::filesystem::create_directory(folder / "staging");
            const testing::EscapeTargets targets(folder, folder / archive);
            const auto output = testing::runWithProbe(testing::archiveWorkerPath(), {},
                                                      requestBytes(folder, archive, listsZipDirectory, extracts),
                                                      testing::escapeProbePath(), targets, kernel);
            testing::expectEveryWayOutRefused(testing::verdictsOfProbe(output), targets);

            const auto worked = testing::runWithProbe(testing::archiveWorkerPath(), {},
                                                      requestBytes(folder, archive, listsZipDirectory, extracts),
                                                      testing::escapeProbePath(), targets, testing::workingOn(kernel));
            EXPECT_EQ(worked.exitCode, 0) << worked.stderr;
            testing::expectSaysHowItIsConfined(worked, kernel, "the archive worker");
            if (extracts) {
                const auto placed = std::filesystem::directory_iterator(folder / "staging");
                ASSERT_NE(placed, std::filesystem::directory_iterator());
                EXPECT_EQ(testing::readFile(placed->path()), "decoded");
            } else if (!listsZipDirectory) {
                EXPECT_NE(worked.stdout.find("decoded"), std::string::npos);
            }
        }
    }
}

// Where its files can be confined in no way, the worker decodes nothing and says why, naming itself.
TEST(ArchiveWorkerEscape, AWorkerThatCannotBeConfinedRefusesToRun) {
    ScratchFolder folder;
    folder.write("a.txt", "decoded");
    folder.run("bsdtar -czf a.tar.gz a.txt");
    const testing::EscapeTargets targets(folder, folder / "a.tar.gz");
    const auto output =
        testing::runWithProbe(testing::archiveWorkerPath(), {}, requestBytes(folder, "a.tar.gz", false, false),
                              testing::escapeProbePath(), targets, testing::neitherLandlockNorNamespaces);
    EXPECT_EQ(output.exitCode, worker::confinementRefusedStatus);
    EXPECT_EQ(output.stdout, "");
    EXPECT_NE(output.stderr.find("neither Landlock nor a user namespace to confine the archive worker's files"),
              std::string::npos)
        << output.stderr;
}

} // namespace
} // namespace kestro
