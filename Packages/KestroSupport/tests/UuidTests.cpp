/*
 * Pins down how Uuid behaves as text, bytes, JSON and a hash key. Fixed literals serve where exact
 * text or bytes are compared, random values where the shape, a round trip or inequality is enough.
 * Parsing is strict about length and hyphen places but not about letter case, while writing gives
 * upper case.
 */
#include "KestroSupport/Uuid.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "KestroSupport/Json.h"

namespace kestro {
namespace {

TEST(Uuids, RandomOnesAreVersionFourWrittenInUpperCase) {
    const auto uuid = Uuid::random();
    const auto text = uuid.text();
    ASSERT_EQ(text.size(), 36u);
    // Eight digits, a hyphen, four digits and a hyphen fill indexes 0 to 13, so index 14 is the
    // version digit.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80); // RFC 4122 variant
    for (const char c : text) {
        EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
    }
    EXPECT_EQ(Uuid::parse(text), uuid);
    EXPECT_NE(Uuid::random(), uuid);
}

TEST(Uuids, ParseEitherCaseAndWriteUpperCase) {
    const auto upper = Uuid::parse("ACDE4800-0A1B-4C2D-8E3F-00112233AABB");
    const auto lower = Uuid::parse("acde4800-0a1b-4c2d-8e3f-00112233aabb");
    const auto mixed = Uuid::parse("AcDe4800-0a1B-4C2d-8e3F-00112233aAbB");
    ASSERT_TRUE(upper);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(mixed, upper);
    EXPECT_EQ(lower->text(), "ACDE4800-0A1B-4C2D-8E3F-00112233AABB");
    EXPECT_EQ(upper->bytes()[0], 0xAC);
    EXPECT_EQ(upper->bytes()[15], 0xBB);
}

TEST(Uuids, MalformedTextGivesNothing) {
    using namespace std::string_view_literals;
    // The sv suffix takes the length from the literal, so the NUL in the last case counts towards
    // its 36 characters; a plain C string would end before it.
    for (const auto text : {
             ""sv,
             "ACDE4800-0A1B-4C2D-8E3F-00112233AAB"sv,   // one digit short
             "ACDE4800-0A1B-4C2D-8E3F-00112233AABBC"sv, // one digit long
             "ACDE48000A1B4C2D8E3F00112233AABB"sv,      // no hyphens
             "{ACDE4800-0A1B-4C2D-8E3F-00112233AABB}"sv,
             "ACDE4800-0A1B-4C2D-8E3F-00112233AABG"sv, // not hexadecimal
             "ACDE480-00A1B-4C2D-8E3F-00112233AABB"sv, // hyphen out of place
             " CDE4800-0A1B-4C2D-8E3F-00112233AABB"sv,
             "ACDE4800-0A1B-4C2D-8E3F-00112233AAB\0"sv, // right length, cut by a NUL
         }) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
    }
}

TEST(Uuids, JsonFormAndHashing) {
    const auto first = *Uuid::parse("ACDE4800-0A1B-4C2D-8E3F-00112233AABB");
    const auto second = Uuid::random();
    const std::vector<Uuid> uuids{first, second};
    const nlohmann::json json = uuids;
    EXPECT_EQ(json[0], "ACDE4800-0A1B-4C2D-8E3F-00112233AABB");
    EXPECT_EQ(json.get<std::vector<Uuid>>(), uuids);
    EXPECT_EQ(nlohmann::json("acde4800-0a1b-4c2d-8e3f-00112233aabb").get<Uuid>(), first);
    EXPECT_THROW((void)nlohmann::json("not a uuid").get<Uuid>(), JsonDecodeError);
    // A value of the wrong JSON type must raise the same error as malformed text.
    EXPECT_THROW((void)nlohmann::json(7).get<Uuid>(), JsonDecodeError);

    // Three values go in but two are equal, so the set holds two only if equal UUIDs also hash
    // alike.
    const std::unordered_set<Uuid> set{first, second, *Uuid::parse(first.text())};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace kestro
