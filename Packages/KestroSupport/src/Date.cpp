/*
 * Converts dates to and from one fixed UTC text form, whole seconds with a trailing Z, and plugs
 * that form into JSON. Parsing checks the shape first, then the digits, then the ranges, since
 * each step relies on the one before. Fractions of a second do not survive a round trip.
 */
#include "KestroSupport/Date.h"

#include <fmt/format.h>

#include "KestroSupport/Json.h"

namespace kestro {
namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits at `offset`.
std::optional<int> digits(std::string_view text, std::size_t offset, std::size_t count) {
    int value = 0;
    // `substr` may yield fewer than `count` characters, so callers check the length first.
    for (const char c : text.substr(offset, count)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

Date now() {
    return floor<microseconds>(system_clock::now());
}

Date distantPast() {
    return sys_days{year{1} / January / 1};
}

std::string formatIso8601(Date date) {
    // Flooring rounds towards the past, so the time of day is never negative: half a second before
    // 1970 gives 1969-12-31T23:59:59Z.
    const auto day = floor<days>(date);
    const year_month_day calendarDay{day};
    const hh_mm_ss time{floor<seconds>(date - day)};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(calendarDay.year()), unsigned(calendarDay.month()),
                       unsigned(calendarDay.day()), time.hours().count(), time.minutes().count(),
                       time.seconds().count());
}

std::optional<Date> parseIso8601(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SSZ" and nothing else.
    constexpr std::string_view shape = "0000-00-00T00:00:00Z";
    if (text.size() != shape.size()) {
        return std::nullopt;
    }
    // Separators must match exactly; a '0' in the shape marks a position left to `digits`.
    for (std::size_t index = 0; index < shape.size(); ++index) {
        if (shape[index] != '0' && text[index] != shape[index]) {
            return std::nullopt;
        }
    }
    const auto yearValue = digits(text, 0, 4);
    const auto monthValue = digits(text, 5, 2);
    const auto dayValue = digits(text, 8, 2);
    const auto hourValue = digits(text, 11, 2);
    const auto minuteValue = digits(text, 14, 2);
    const auto secondValue = digits(text, 17, 2);
    if (!yearValue || !monthValue || !dayValue || !hourValue || !minuteValue || !secondValue) {
        return std::nullopt;
    }
    const year_month_day calendarDay{year{*yearValue}, month{unsigned(*monthValue)}, day{unsigned(*dayValue)}};
    // `ok()` knows month lengths and leap years, so 2023-02-29 is refused, as is a leap second
    // written as :60.
    if (!calendarDay.ok() || *hourValue > 23 || *minuteValue > 59 || *secondValue > 59) {
        return std::nullopt;
    }
    return sys_days{calendarDay} + hours{*hourValue} + minutes{*minuteValue} + seconds{*secondValue};
}

} // namespace kestro

void nlohmann::adl_serializer<kestro::Date>::to_json(json &json, const kestro::Date &date) {
    json = kestro::formatIso8601(date);
}

void nlohmann::adl_serializer<kestro::Date>::from_json(const json &json, kestro::Date &date) {
    if (!json.is_string()) {
        throw kestro::JsonDecodeError("expected a string for a date");
    }
    const auto parsed = kestro::parseIso8601(json.get_ref<const std::string &>());
    if (!parsed) {
        throw kestro::JsonDecodeError("not an ISO-8601 date: " + json.get<std::string>());
    }
    // Assigned only after a successful parse, so a thrown error leaves `date` as it was.
    date = *parsed;
}
