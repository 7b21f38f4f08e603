#include <string>

#include <gtest/gtest.h>

#include "EngineTestPaths.h"
#include "KestroTesting/EscapeProbe.h"
#include "KestroTesting/ScratchFolder.h"
#include "Worker/WorkerWire.h"

namespace kestro {
namespace {

using testing::ScratchFolder;

// The real worker, listing and extracting zip and tar.gz archives, with a decoder that does its worst once the
// worker is confined: every way out is refused.
TEST(ArchiveWorkerEscape, AnExploitedDecoderFindsEveryWayOutRefused) {
    struct Case {
        const char *archive;
        bool listsZipDirectory;
        bool extracts;
    };
    for (const auto &[archive, listsZipDirectory, extracts] :
         {Case{"a.zip", true, false}, Case{"a.zip", false, true}, Case{"a.tar.gz", false, false},
          Case{"a.tar.gz", false, true}}) {
        SCOPED_TRACE(std::string(archive) + (extracts ? " extract" : " list"));
        ScratchFolder folder;
        folder.write("a.txt", "decoded");
        folder.run("bsdtar -cf a.zip --format zip a.txt && bsdtar -czf a.tar.gz a.txt");
        std::filesystem::create_directory(folder / "staging");
        const testing::EscapeTargets targets(folder);

        worker::Request request;
        request.paths = {(folder / archive).string()};
        request.listsZipDirectory = listsZipDirectory;
        request.scope = extracts ? worker::DataScope::none : worker::DataScope::all;
        if (extracts) {
            request.placement =
                worker::Placement{(folder / "staging").string(), ".kestro-part-probe-", {{0, {"a.txt"}}}};
        }
        const auto bytes = worker::encode(request);
        const auto verdicts = testing::verdictsOfProbe(
            testing::archiveWorkerPath(), {}, std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
            testing::escapeProbePath(), targets);
        testing::expectEveryWayOutRefused(verdicts, targets);
    }
}

} // namespace
} // namespace kestro
