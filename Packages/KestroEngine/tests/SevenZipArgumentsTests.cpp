/*
 * Checks the argument lists and passwords that SevenZipArguments returns, without starting a tool.
 * The tests build a whole expected line with `concat` or, for create lines, let `createSwitches`
 * check the fixed start and end and compare just the switches between them. Lists are compared
 * element by element, so a changed order fails as surely as a missing switch. The chunk sizes that
 * a create shape takes as an input are checked on their own in the final table.
 */
#include <gtest/gtest.h>

#include <limits>

#include "KestroEngine/SevenZipArguments.h"

namespace kestro {
namespace {

using Arguments = std::vector<std::string>;
using Shape = SevenZipArguments::CreateShape;

// Expected in every command, right after the command word, or after "-slt" when listing.
// `createSwitches` counts on there being five of them.
const Arguments common{"-y", "-bso1", "-bse1", "-bsp1", "-bb1"};

// Lets a test write its own pieces in braces and mix them with `common`, keeping the order given.
Arguments concat(std::initializer_list<Arguments> parts) {
    Arguments all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Only the create line's switches between the format and the input list.
Arguments createSwitches(const Shape &shape) {
    // The output name ends in .7z for zip shapes too, so these tests also show that the "-t"
    // switch comes from the shape's format and not from the file name.
    const auto arguments = SevenZipArguments::create("/out/a.7z", shape, "/tmp/list.txt").arguments;
    // Six is "a" plus the five common switches; with the three at the end, the line must hold at
    // least nine arguments for the slices to be valid.
    EXPECT_EQ(Arguments(arguments.begin(), arguments.begin() + 6), concat({{"a"}, common}));
    // The "--" ends the switches, so what follows it is read as a name even if it starts with a
    // dash.
    EXPECT_EQ(Arguments(arguments.end() - 3, arguments.end()), (Arguments{"-i@/tmp/list.txt", "--", "/out/a.7z"}));
    return Arguments(arguments.begin() + 6, arguments.end() - 3);
}

// When reading, a bare "-p" gives the tool an empty password and so keeps it from asking for one.
// With a real password the switch is left out: the tool asks, and the command carries the answer
// beside its arguments. An empty password counts as none, as the second case shows.
TEST(SevenZipArgumentsTests, ReadingCommandsKeepPasswordsOffTheCommandLine) {
    EXPECT_EQ(SevenZipArguments::list("/a/-x.7z", std::nullopt),
              (SevenZipCommand{concat({{"l", "-slt"}, common, {"-p", "--", "/a/-x.7z"}}), std::nullopt}));
    EXPECT_EQ(SevenZipArguments::list("/a/x.7z", ""),
              (SevenZipCommand{concat({{"l", "-slt"}, common, {"-p", "--", "/a/x.7z"}}), std::nullopt}));
    EXPECT_EQ(SevenZipArguments::test("/a/x.7z", "s3cret"),
              (SevenZipCommand{concat({{"t"}, common, {"--", "/a/x.7z"}}), "s3cret"}));
    EXPECT_EQ(SevenZipArguments::test("/a/x.7z", std::nullopt).arguments,
              concat({{"t"}, common, {"-p", "--", "/a/x.7z"}}));
}

// The first call leaves out everything optional, the second gives all of it. "-spd" comes with the
// list files and turns off wildcard matching, so that a listed name containing * or ? stands for
// itself.
TEST(SevenZipArgumentsTests, ExtractLine) {
    EXPECT_EQ(SevenZipArguments::extract("/a/x.7z.001", "/dest", std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt),
              (SevenZipCommand{concat({{"x"}, common, {"-p", "-o/dest", "--", "/a/x.7z.001"}}), std::nullopt}));
    EXPECT_EQ(SevenZipArguments::extract("/a/x.7z", "/dest", "pw", 4, "/l/include.txt", "/l/exclude.txt"),
              (SevenZipCommand{concat({{"x"},
                                       common,
                                       {"-o/dest", "-mmt=4", "-spd", "-i@/l/include.txt", "-x@/l/exclude.txt", "--",
                                        "/a/x.7z"}}),
                               "pw"}));
}

TEST(SevenZipArgumentsTests, PlainCreateLines) {
    EXPECT_EQ(createSwitches(Shape{}), (Arguments{"-t7z", "-mx=5"}));
    EXPECT_EQ(createSwitches(Shape{.format = ArchiveFormat::zip}), (Arguments{"-tzip", "-mx=5"}));
    // An advanced level wins over the named one: ultra together with 7 gives "-mx=7".
    EXPECT_EQ(createSwitches(Shape{.level = CompressionLevel::ultra,
                                   .advanced = AdvancedCompression{.level = 7}}),
              (Arguments{"-t7z", "-mx=7"}));
}

TEST(SevenZipArgumentsTests, MethodSwitches) {
    const auto advanced = [](std::optional<CompressionAlgorithm> algorithm, std::optional<std::int64_t> dictionary,
                             std::optional<int> wordSize) {
        return AdvancedCompression{.algorithm = algorithm, .dictionaryBytes = dictionary, .wordSize = wordSize};
    };
    struct Case {
        Shape shape;
        Arguments expected;
    };
    // Word sizes are cut to what the method takes: 300 becomes 273 for LZMA2 and 32 for PPMd, and
    // 1000 becomes 900 for BZip2 and 258 for zip without a named method. A named 7z method gathers
    // its settings in one "-m0" switch, while without one the dictionary and word size get
    // switches of their own. The chunk size concerns LZMA2 alone: PPMd and zip drop it, and a 7z
    // shape without a method names LZMA2 just to carry it.
    const std::vector<Case> cases{
        {{.advanced = advanced(CompressionAlgorithm::lzma2, 16'777'216, 300), .lzma2ChunkBytes = 4'194'304},
         {"-t7z", "-mx=5", "-m0=LZMA2:d=16777216b:fb=273:c=4194304b"}},
        {{.advanced = advanced(CompressionAlgorithm::ppmd, 16'777'216, 300), .lzma2ChunkBytes = 4'194'304},
         {"-t7z", "-mx=5", "-m0=PPMd:d=16777216b:fb=32"}},
        {{.advanced = advanced(std::nullopt, 1'048'576, 300), .lzma2ChunkBytes = 2'097'152},
         {"-t7z", "-mx=5", "-m0=LZMA2:c=2097152b", "-md=1048576b", "-mfb=300"}},
        {{.format = ArchiveFormat::zip, .advanced = advanced(CompressionAlgorithm::bzip2, std::nullopt, 1000),
          .lzma2ChunkBytes = 4'194'304},
         {"-tzip", "-mx=5", "-mm=BZip2", "-mfb=900"}},
        {{.format = ArchiveFormat::zip, .advanced = advanced(std::nullopt, 65'536, 1000)},
         {"-tzip", "-mx=5", "-md=65536b", "-mfb=258"}},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(createSwitches(testCase.shape), testCase.expected);
    }
}

TEST(SevenZipArgumentsTests, SolidSwitches) {
    const auto solidBlock = [](std::int64_t bytes) { return AdvancedCompression{.solidBlockBytes = bytes}; };
    struct Case {
        Shape shape;
        Arguments expected;
    };
    // A solid block size from the advanced settings overrides the solid mode: off with an
    // unlimited block gives "-ms=on". The default mode adds no switch, and zip gets none whatever
    // the shape asks for.
    const std::vector<Case> cases{
        {{.solid = SolidMode::on}, {"-t7z", "-mx=5", "-ms=on"}},
        {{.solid = SolidMode::off}, {"-t7z", "-mx=5", "-ms=off"}},
        {{.solid = SolidMode::off, .advanced = solidBlock(AdvancedCompression::unlimitedSolidBlock)},
         {"-t7z", "-mx=5", "-ms=on"}},
        {{.advanced = solidBlock(67'108'864)}, {"-t7z", "-mx=5", "-ms=67108864b"}},
        {{.format = ArchiveFormat::zip, .solid = SolidMode::on, .advanced = solidBlock(67'108'864)},
         {"-tzip", "-mx=5"}},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(createSwitches(testCase.shape), testCase.expected);
    }
}

TEST(SevenZipArgumentsTests, EncryptionSendsThePasswordToStandardInput) {
    struct Case {
        Shape shape;
        Arguments expected;
        // What the command should carry for standard input; empty in exactly the cases whose
        // switches lack "-p".
        std::optional<std::string> password;
    };
    // When creating, a bare "-p" makes the tool ask for the password. Hidden names apply to 7z
    // alone, so zip ignores the request. The last three cases end up unencrypted and drop the
    // password: ZipCrypto does not exist for 7z, an empty password counts as none, and the method
    // none needs none.
    const std::vector<Case> cases{
        {{.encryption = EncryptionMethod::aes256, .encryptFileNames = true, .password = "pw"},
         {"-t7z", "-mx=5", "-p", "-mhe=on"},
         "pw"},
        {{.format = ArchiveFormat::zip, .encryption = EncryptionMethod::aes256, .encryptFileNames = true,
          .password = "pw"},
         {"-tzip", "-mx=5", "-p", "-mem=AES256"},
         "pw"},
        {{.format = ArchiveFormat::zip, .encryption = EncryptionMethod::zipCrypto, .password = "pw"},
         {"-tzip", "-mx=5", "-p"},
         "pw"},
        {{.encryption = EncryptionMethod::zipCrypto, .password = "pw"}, {"-t7z", "-mx=5"}, std::nullopt},
        {{.encryption = EncryptionMethod::aes256, .password = ""}, {"-t7z", "-mx=5"}, std::nullopt},
        {{.encryption = EncryptionMethod::none, .password = "pw"}, {"-t7z", "-mx=5"}, std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(createSwitches(testCase.shape), testCase.expected);
        // `createSwitches` hands back arguments only, so the line is built again to look at its
        // password.
        EXPECT_EQ(SevenZipArguments::create("/o.7z", testCase.shape, "/l").password, testCase.password);
    }
}

// The advanced thread count wins (3 over 8), and an advanced block without one falls back to the
// shape's 8. A volume size of 0 means no volumes rather than volumes of no size.
TEST(SevenZipArgumentsTests, ThreadsVolumesNamesAndExcludes) {
    EXPECT_EQ(createSwitches({.threads = 8, .advanced = AdvancedCompression{.threads = 3}}),
              (Arguments{"-t7z", "-mx=5", "-mmt=3"}));
    EXPECT_EQ(createSwitches({.threads = 8, .advanced = AdvancedCompression{}}),
              (Arguments{"-t7z", "-mx=5", "-mmt=8"}));
    EXPECT_EQ(createSwitches({.volumeBytes = 0}), (Arguments{"-t7z", "-mx=5"}));
    EXPECT_EQ(createSwitches({.format = ArchiveFormat::zip,
                              .volumeBytes = 104'857'600,
                              .storeSymlinksAsLinks = true,
                              .literalNames = true,
                              .excludePatterns = {"*.tmp", "cache"}}),
              (Arguments{"-tzip", "-mx=5", "-v104857600b", "-spd", "-snl", "-xr!*.tmp", "-xr!cache"}));
}

TEST(SevenZipArgumentsTests, Lzma2ChunkSizes) {
    constexpr std::int64_t mebibyte = 1'048'576;
    struct Case {
        std::int64_t total;
        std::optional<int> threads;
        std::int64_t dictionary;
        std::optional<std::int64_t> expected;
    };
    // Worked in MiB: 100 over 4 threads is 25 each, which gives 16, the dictionary's size; 1024
    // over 8 is 128, kept as it is. No size is expected where a thread's share already reaches the
    // default chunk: 300 over 4 is 75, above four times the dictionary of 16. One thread, an
    // unknown thread count and an empty input give none either.
    const std::vector<Case> cases{
        {10 * mebibyte, 8, mebibyte, mebibyte},
        {100 * mebibyte, 4, 16 * mebibyte, 16 * mebibyte},
        {1024 * mebibyte, 8, 64 * mebibyte, 128 * mebibyte},
        {300 * mebibyte, 4, 16 * mebibyte, std::nullopt},
        {10 * mebibyte, 1, mebibyte, std::nullopt},
        {10 * mebibyte, std::nullopt, mebibyte, std::nullopt},
        {10 * mebibyte, 8, 256 * 1024, std::nullopt},
        {0, 8, mebibyte, std::nullopt},
        // Four times a dictionary this large passes the 64-bit range; the default chunk is then unbounded.
        {10 * mebibyte, 8, std::numeric_limits<std::int64_t>::max() / 2, std::int64_t{1} << 59},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(SevenZipArguments::lzma2ChunkBytes(testCase.total, testCase.threads, testCase.dictionary),
                  testCase.expected)
            << testCase.total << " bytes, dictionary " << testCase.dictionary;
    }
}

} // namespace
} // namespace kestro
