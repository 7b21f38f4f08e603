/*
 * Pins the advanced compression settings: the facts of each method, the methods a format offers,
 * the choice lists, the level numbers and the JSON form. The method table is compared with
 * allCases by position, so adding or moving a method fails here until the table follows. The JSON
 * tests go to text and back, and require unsuitable input to throw rather than be converted.
 */
#include "KestroCore/AdvancedCompression.h"

#include "KestroSupport/Json.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using enum CompressionAlgorithm;

TEST(CompressionAlgorithms, FactsOfEveryMethod) {
    struct Facts {
        CompressionAlgorithm algorithm;
        std::string_view name;
        int maximumWordSize;
        bool widelyCompatible;
    };
    const Facts table[] = {
        {deflate, "Deflate", 258, true}, {deflate64, "Deflate64", 258, false}, {lzma, "LZMA", 273, true},
        {lzma2, "LZMA2", 273, true},     {bzip2, "BZip2", 900, false},         {ppmd, "PPMd", 32, false},
    };
    // Fatal on a mismatch, because the loop uses the table's length to index allCases.
    ASSERT_EQ(allCases<CompressionAlgorithm>().size(), std::size(table));
    for (std::size_t index = 0; index < std::size(table); ++index) {
        const auto &expected = table[index];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(allCases<CompressionAlgorithm>()[index], expected.algorithm);
        EXPECT_EQ(displayName(expected.algorithm), expected.name);
        EXPECT_EQ(sevenZipName(expected.algorithm), expected.name);
        EXPECT_EQ(maximumWordSize(expected.algorithm), expected.maximumWordSize);
        EXPECT_EQ(isWidelyCompatible(expected.algorithm), expected.widelyCompatible);
    }
}

TEST(CompressionAlgorithms, AvailableOnlyForZipAndSevenZip) {
    // Vectors compare element by element, so the order of the offered methods is fixed as well,
    // not just their selection.
    EXPECT_EQ(availableAlgorithms(ArchiveFormat::zip),
              (std::vector<CompressionAlgorithm>{deflate, deflate64, lzma, bzip2, ppmd}));
    EXPECT_EQ(availableAlgorithms(ArchiveFormat::sevenZip),
              (std::vector<CompressionAlgorithm>{lzma2, lzma, ppmd, bzip2}));
    // A format without selectable methods gives an empty list, even tarGzip, which does compress.
    EXPECT_TRUE(availableAlgorithms(ArchiveFormat::zipx).empty());
    EXPECT_TRUE(availableAlgorithms(ArchiveFormat::tarGzip).empty());
}

TEST(AdvancedCompressionSettings, EmptinessChoicesAndLevels) {
    EXPECT_TRUE(AdvancedCompression{}.isEmpty());
    EXPECT_FALSE(AdvancedCompression{.threads = 1}.isEmpty());
    // Level 0 is a choice of its own, so emptiness has to depend on whether a field is set, not on
    // whether it is zero.
    EXPECT_FALSE(AdvancedCompression{.level = 0}.isEmpty());

    EXPECT_EQ(AdvancedCompression::dictionaryChoices.front(), 1 << 20);
    EXPECT_EQ(AdvancedCompression::dictionaryChoices.back(), 1 << 30);
    // The shift needs a 64-bit operand, since 1 << 32 is undefined for a 32-bit int.
    EXPECT_EQ(AdvancedCompression::solidBlockChoices[6], std::int64_t{1} << 32);
    EXPECT_EQ(AdvancedCompression::solidBlockChoices.back(), 9223372036854775807);
    EXPECT_TRUE(std::ranges::is_sorted(AdvancedCompression::dictionaryChoices));
    EXPECT_TRUE(std::ranges::is_sorted(AdvancedCompression::solidBlockChoices));

    EXPECT_EQ(AdvancedCompression::levelFor(CompressionLevel::store), 0);
    EXPECT_EQ(AdvancedCompression::levelFor(CompressionLevel::fast), 3);
    EXPECT_EQ(AdvancedCompression::levelFor(CompressionLevel::normal), 5);
    EXPECT_EQ(AdvancedCompression::levelFor(CompressionLevel::ultra), 9);
}

TEST(AdvancedCompressionJson, LeavesUnsetFieldsOutAndRoundTrips) {
    EXPECT_EQ(json::compactText(nlohmann::json(AdvancedCompression{})), "{}");
    EXPECT_EQ(nlohmann::json::parse("{}").get<AdvancedCompression>(), AdvancedCompression{});

    const AdvancedCompression full{ppmd, 1 << 26, 32, AdvancedCompression::unlimitedSolidBlock, 4, 7};
    const auto text = json::compactText(nlohmann::json(full));
    // Keys come out in alphabetical order, not in the order of the fields, and 1 << 26 is written
    // as 67108864. The unlimited solid block is written as the plain number 9223372036854775807,
    // without a special marker.
    EXPECT_EQ(text, R"({"algorithm":"ppmd","dictionaryBytes":67108864,"level":7,)"
                    R"("solidBlockBytes":9223372036854775807,"threads":4,"wordSize":32})");
    EXPECT_EQ(nlohmann::json::parse(text).get<AdvancedCompression>(), full);

    // An explicit null reads the same as a missing key.
    const auto withNulls = nlohmann::json::parse(R"({"algorithm":null,"threads":2})").get<AdvancedCompression>();
    EXPECT_EQ(withNulls, AdvancedCompression{.threads = 2});
}

TEST(AdvancedCompressionJson, RejectsWrongTypesAndUnknownMethods) {
    // Near misses: a method name is case-sensitive, a quoted number or a boolean is not a number,
    // 2.5 is not an integer, 4294967296 is 2^32 and 9223372036854775808 is 2^63, one above the
    // signed 64-bit maximum.
    for (const auto *text :
         {R"({"algorithm":"zstd"})", R"({"algorithm":"Deflate"})", R"({"threads":"4"})", R"({"threads":true})",
          R"({"wordSize":2.5})", R"({"level":4294967296})", R"({"dictionaryBytes":9223372036854775808})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)nlohmann::json::parse(text).get<AdvancedCompression>(), JsonDecodeError);
    }
}

} // namespace
} // namespace kestro
