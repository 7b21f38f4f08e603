/*
 * Turns DOS date and time fields into absolute times, asking the C library for the local offset
 * once per distinct hour. `dateOf` caches that offset, or the failure to find one, and applies it
 * to the full time.
 */
#include "Libarchive/DosClock.h"

#include <chrono>

namespace kestro {

namespace {

std::tm fieldsOf(std::uint16_t dosDate, std::uint16_t dosTime) {
    std::tm fields{};
    fields.tm_year = ((dosDate >> 9) & 0x7F) + 80;
    fields.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    fields.tm_mday = dosDate & 0x1F;
    fields.tm_hour = (dosTime >> 11) & 0x1F;
    fields.tm_min = (dosTime >> 5) & 0x3F;
    fields.tm_sec = (dosTime << 1) & 0x3E;
    fields.tm_isdst = -1;
    return fields;
}

} // namespace

std::optional<Date> DosClock::dateOf(std::uint16_t dosDate, std::uint16_t dosTime) {
    std::tm fields = fieldsOf(dosDate, dosTime);
    // The hour fills the low five bits beneath the date, so times within one hour share a key.
    const std::uint32_t hourKey = static_cast<std::uint32_t>(dosDate) << 5 | static_cast<std::uint32_t>(dosTime >> 11);
    auto offset = offsets_.find(hourKey);
    if (offset == offsets_.end()) {
        std::tm hour = fields;
        hour.tm_min = 0;
        hour.tm_sec = 0;
        // Copied before `mktime`, which normalizes its argument in place.
        std::tm asUtc = hour;
        const std::time_t local = std::mktime(&hour);
        const std::time_t utc = timegm(&asUtc);
        // At two hours ahead of UTC, 10:00 local gives an offset of 7200 seconds, subtracted below
        // to reach 08:00 UTC.
        offset = offsets_.emplace(hourKey, local == -1 ? std::nullopt : std::optional(utc - local)).first;
    }
    if (!offset->second) {
        return std::nullopt;
    }
    const std::time_t seconds = timegm(&fields) - *offset->second;
    return Date(std::chrono::seconds(seconds));
}

} // namespace kestro
