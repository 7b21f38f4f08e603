/*
 * Checks the conversion between dates and a single ISO 8601 text form: whole seconds, UTC, a
 * four-digit year and a final Z. The round-trip rows run formatting and parsing against the same
 * pair of values, so an error in one direction can't hide behind the same error in the other. The
 * JSON test expects that same text, but a value that doesn't fit ends in a JsonDecodeError there,
 * where the plain parser answers with an empty optional.
 */
#include "KestroSupport/Date.h"

#include <gtest/gtest.h>

#include "KestroSupport/Json.h"

namespace kestro {
namespace {

Date fromEpochSeconds(std::int64_t seconds) {
    return Date{std::chrono::seconds{seconds}};
}

TEST(Iso8601Dates, WriteAndReadBackAcrossTheWholeRange) {
    // The rows stand on both sides of the epoch, on leap days in 2000 (divisible by 400) and 2024,
    // and on the first and last second that four-digit years from 0001 can express.
    const struct {
        std::int64_t epochSeconds;
        std::string_view text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
        {951827445, "2000-02-29T12:30:45Z"},
        {-62135596800, "0001-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto &[epochSeconds, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatIso8601(fromEpochSeconds(epochSeconds)), text);
        EXPECT_EQ(parseIso8601(text), fromEpochSeconds(epochSeconds));
    }
}

TEST(Iso8601Dates, DistantPastIsTheFirstDayOfYearOne) {
    EXPECT_EQ(formatIso8601(distantPast()), "0001-01-01T00:00:00Z");
    EXPECT_EQ(parseIso8601("0001-01-01T00:00:00Z"), distantPast());
}

TEST(Iso8601Dates, FractionsAreDroppedTowardsThePast) {
    using std::chrono::microseconds;
    // 5.999999 s is written as second 5: the fraction is cut, not rounded up.
    EXPECT_EQ(formatIso8601(fromEpochSeconds(5) + microseconds{999'999}), "1970-01-01T00:00:05Z");
    // Before the epoch the direction matters: -0.000001 s floors to second -1, while cutting
    // towards zero would give 1970-01-01T00:00:00Z.
    EXPECT_EQ(formatIso8601(Date{microseconds{-1}}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatIso8601(distantPast() + microseconds{1}), "0001-01-01T00:00:00Z");
}

TEST(Iso8601Dates, RejectEveryOtherForm) {
    for (const std::string_view text : {
             "2024-02-29T12:00:00.5Z",    // fraction
             "2024-02-29T12:00:00.000Z",  // fraction, even a zero one
             "2024-01-01T00:00:00+01:00", // offset
             "2024-01-01T00:00:00+00:00", // offset that means UTC
             "2024-01-01T00:00:00",       // no zone
             "2024-01-01t00:00:00z",      // lower-case separators
             "2024-01-01 00:00:00Z",      // blank instead of T
             "2024-1-01T00:00:00Z",       // short field
             "+2024-01-01T00:00:00Z",     // signed year
             "2024-01-0aT00:00:00Z",      // letter in a field
             " 2024-01-01T00:00:00Z",     // leading blank
             "2023-02-29T00:00:00Z",      // no leap day in 2023
             "1900-02-29T00:00:00Z",      // nor in 1900
             "2024-04-31T00:00:00Z",      // April has 30 days
             "2024-13-01T00:00:00Z",      // month
             "2024-00-10T00:00:00Z",      // month
             "2024-01-00T00:00:00Z",      // day
             "2024-01-01T24:00:00Z",      // hour
             "2024-01-01T23:60:00Z",      // minute
             "2024-01-01T23:59:60Z",      // second
             "",
         }) {
        EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
    }
}

TEST(Iso8601Dates, JsonFormIsTheText) {
    const auto date = fromEpochSeconds(1709251199);
    EXPECT_EQ(nlohmann::json(date), "2024-02-29T23:59:59Z");
    EXPECT_EQ(nlohmann::json("2024-02-29T23:59:59Z").get<Date>(), date);
    EXPECT_THROW((void)nlohmann::json("2024-02-29T23:59:59.250Z").get<Date>(), JsonDecodeError);
    // The number is the right count of epoch seconds for this date and is still refused: JSON
    // dates are text.
    EXPECT_THROW((void)nlohmann::json(1709251199).get<Date>(), JsonDecodeError);
}

} // namespace
} // namespace kestro
