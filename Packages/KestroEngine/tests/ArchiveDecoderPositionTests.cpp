#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "Libarchive/ArchiveDecoder.h"

namespace kestro {
namespace {

// The position is how far into the archive's files the decoder has read, which a pass without a listing turns into
// its progress: a filter's unwrapped bytes, many more than the files hold, would put it past the whole.
TEST(ArchiveDecoderPosition, CountsTheFilesBytesWhateverFilterUnwrapsThem) {
    testing::ScratchFolder scratch;
    scratch.run("head -c 8000000 /dev/zero > zeros.bin && tar -cf a.tar zeros.bin && gzip -kn a.tar && "
                "zstd -q a.tar -o a.tar.zst");
    for (const std::string archive : {"a.tar", "a.tar.gz", "a.tar.zst"}) {
        SCOPED_TRACE(archive);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(scratch / archive));
        ArchiveDecoder decoder({(scratch / archive).string()}, std::nullopt, false);
        std::int64_t furthest = 0;
        while (decoder.nextEntry()) {
            decoder.readData([&](std::span<const std::byte>) { furthest = std::max(furthest, decoder.position()); },
                             [](std::int64_t) {});
        }
        EXPECT_GT(furthest, 0);
        EXPECT_LE(furthest, size);
    }
}

} // namespace
} // namespace kestro
