/*
 * Covers the helpers that sit on top of nlohmann::json: enumerations stored as text, tolerant and
 * strict reading of object keys, enumeration cases with a payload, and compact text output.
 * Tolerant reading writes into an existing value and leaves it alone when there is nothing to
 * read, while strict reading returns a new value or throws. Unsuitable input surfaces as
 * JsonDecodeError throughout.
 */
#include "KestroSupport/Json.h"

#include <gtest/gtest.h>

namespace kestro {

enum class Fruit { apple, blackCurrant };
// The specialization belongs to the namespace of the primary template and must be visible before
// the first conversion of a Fruit, so it stands outside the unnamed namespace.
template <> struct EnumNames<Fruit> {
    static constexpr std::array<std::pair<Fruit, std::string_view>, 2> names{
        {{Fruit::apple, "apple"}, {Fruit::blackCurrant, "black-currant"}}};
};

struct Basket {
    // Not zero, so that a default left in place can be told from a value that was reset.
    int count = 3;
    std::optional<std::string> label;
    Fruit fruit = Fruit::apple;
};

namespace {

TEST(JsonEnums, RoundTripByRawValueAndRejectUnknownText) {
    EXPECT_EQ(nlohmann::json(Fruit::blackCurrant), "black-currant");
    EXPECT_EQ(nlohmann::json("black-currant").get<Fruit>(), Fruit::blackCurrant);
    EXPECT_THROW((void)nlohmann::json("pear").get<Fruit>(), JsonDecodeError);
    EXPECT_THROW((void)nlohmann::json(1).get<Fruit>(), JsonDecodeError);
    EXPECT_EQ(allCases<Fruit>().size(), 2u);
}

TEST(JsonDecoding, TolerantKeepsDefaultsForMissingAndNullButRejectsWrongTypes) {
    Basket basket;
    const auto object = nlohmann::json::parse(R"({"count": null, "fruit": "black-currant"})");
    json::readTolerant(object, "count", basket.count);
    json::readTolerant(object, "fruit", basket.fruit);
    json::readTolerant(object, "label", basket.label);
    EXPECT_EQ(basket.count, 3);
    EXPECT_EQ(basket.fruit, Fruit::blackCurrant);
    EXPECT_FALSE(basket.label);
    // Tolerance ends at the type: text for a number is an error and doesn't fall back to the
    // default.
    EXPECT_THROW(json::readTolerant(nlohmann::json::parse(R"({"count": "x"})"), "count", basket.count),
                 JsonDecodeError);
}

TEST(JsonDecoding, StrictRequiresEveryRequiredKey) {
    const auto object = nlohmann::json::parse(R"({"count": 4, "label": null})");
    EXPECT_EQ(json::readRequired<int>(object, "count"), 4);
    EXPECT_THROW((void)json::readRequired<int>(object, "missing"), JsonDecodeError);
    // The same null counts as no value for an optional read and as an error for a required one.
    EXPECT_THROW((void)json::readRequired<std::string>(object, "label"), JsonDecodeError);
    EXPECT_EQ(json::readOptional<std::string>(object, "label"), std::nullopt);
}

TEST(JsonDecoding, NumbersAreReadStrictly) {
    const auto object = nlohmann::json::parse(R"({"flag": true, "half": 2.5, "big": 300, "negative": -1, "ratio": 1})");
    // Left to itself, nlohmann's get<int>() turns true into 1 and cuts 2.5 to 2.
    for (const auto *key : {"flag", "half"}) {
        EXPECT_THROW((void)json::readRequired<int>(object, key), JsonDecodeError) << key;
    }
    // 300 is beyond the 255 of eight bits; a plain cast would wrap it to 44.
    EXPECT_THROW((void)json::readRequired<std::uint8_t>(object, "big"), JsonDecodeError);
    EXPECT_THROW((void)json::readRequired<std::uint32_t>(object, "negative"), JsonDecodeError);
    EXPECT_THROW((void)json::readRequired<double>(object, "flag"), JsonDecodeError);
    // A whole number is fine where a fraction is allowed, as JSON writers often leave out the
    // ".0".
    EXPECT_EQ(json::readRequired<double>(object, "ratio"), 1.0);
    EXPECT_EQ(json::readRequired<std::int64_t>(object, "negative"), -1);
}

TEST(JsonCases, PayloadEnumerationsUseKeyedObjects) {
    const auto encoded = json::encodeCase("custom", "file:///tmp/");
    EXPECT_EQ(json::compactText(encoded), R"({"custom":{"_0":"file:///tmp/"}})");
    EXPECT_EQ(json::compactText(json::encodeCase("here")), R"({"here":{}})");
    const auto [name, payload] = json::decodeCase(encoded);
    EXPECT_EQ(name, "custom");
    EXPECT_EQ(json::casePayload(payload), "file:///tmp/");
    // With two keys there is no telling which one is the case.
    EXPECT_THROW((void)json::decodeCase(nlohmann::json::parse(R"({"a":{},"b":{}})")), JsonDecodeError);
    // A case without payload is still an object, {"here":{}}; its bare name isn't accepted.
    EXPECT_THROW((void)json::decodeCase(nlohmann::json("here")), JsonDecodeError);
}

TEST(JsonText, KeysAreSorted) {
    EXPECT_EQ(json::compactText(nlohmann::json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

} // namespace
} // namespace kestro
