#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestro {

// A point in time. Microseconds keep sub-second precision in memory and still reach back to year 1.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

Date now();
// The earliest date the program writes, "0001-01-01T00:00:00Z".
Date distantPast();

// ISO-8601 in UTC with whole seconds and "Z" ("2026-12-16T05:27:14Z"); the fraction is dropped (floor).
std::string formatIso8601(Date date);
// Reads exactly that form; a fraction, an offset other than "Z" or an invalid field gives nullopt.
std::optional<Date> parseIso8601(std::string_view text);

} // namespace kestro

// JSON form of a date: its ISO-8601 text.
template <> struct nlohmann::adl_serializer<kestro::Date> {
    static void to_json(json &json, const kestro::Date &date);
    static void from_json(const json &json, kestro::Date &date);
};
