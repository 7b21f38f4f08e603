#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SevenZip/OutputHeadAndTail.h"

namespace kestro {
namespace {

std::string kept(std::size_t headLimit, std::size_t tailLength, const std::vector<std::string> &chunks) {
    OutputHeadAndTail output(headLimit, tailLength);
    for (const auto &chunk : chunks) {
        output.append(chunk);
    }
    return output.text();
}

TEST(OutputHeadAndTailTests, KeepsEveryByteOnceWhenHeadAndTailMeet) {
    // 21 bytes: a head of 12 and a tail that reaches back into it.
    const std::vector<std::string> chunks{"line 1\nline 2\n", "line 3\n"};
    EXPECT_EQ(kept(12, 10, chunks), "line 1\nline 2\nline 3\n");
    EXPECT_EQ(kept(100, 10, chunks), "line 1\nline 2\nline 3\n");
}

TEST(OutputHeadAndTailTests, CutsAtLineBoundariesAroundWhatWasDropped) {
    std::vector<std::string> chunks;
    for (int line = 0; line < 100; ++line) {
        chunks.push_back("line " + std::to_string(line) + "\n");
    }
    // The head ends inside "line 2", the tail starts inside a line near the end.
    const std::string text = kept(20, 20, chunks);
    EXPECT_TRUE(text.starts_with("line 0\nline 1\n")) << text;
    EXPECT_EQ(text.find("line 2"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nline 99\n")) << text;
    // Every kept line is whole.
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(text.substr(start, end - start).starts_with("line ")) << text.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace
} // namespace kestro
