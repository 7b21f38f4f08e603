/*
 * Turns the tool's output, which arrives in arbitrary chunks, into progress reports. Each chunk is
 * added to a bounded buffer under a lock, the buffer is searched backwards for its latest readable
 * percentage, and the callback runs only when the reading differs from the last one.
 */
#include "SevenZip/SevenZipProgressParser.h"

#include <algorithm>
#include <unicode/uchar.h>

#include "KestroSupport/Text.h"

namespace kestro {

namespace {

constexpr std::size_t pendingLimit = 8192;
constexpr std::size_t pendingKept = 2048;

// Accepts more than ASCII digits on purpose of the check in decimal(): in "½5%" the "½" joins the
// number, which is then rejected instead of being read as 5.
bool isNumeric(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Empty input gives 0, so parse() checks for that itself; it passes at most three characters,
// which keeps the sum within an int.
std::optional<int> decimal(std::u32string_view digits) {
    int value = 0;
    for (const char32_t digit : digits) {
        if (digit < U'0' || digit > U'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<int>(digit - U'0');
    }
    return value;
}

bool isBlank(char32_t scalar) {
    return scalar == U' ' || scalar == U'\t';
}

std::u32string_view trimmed(std::u32string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// What follows a percentage: "12 - name" while extracting, "12 + name" while adding; the count and the mark may be
// missing.
void readTail(std::u32string_view tail, SevenZipDriver::Progress &reading) {
    tail = trimmed(tail);
    const auto digits = std::min(tail.find_first_not_of(U"0123456789"), tail.size());
    // Eighteen digits stay within a 64-bit count.
    if (digits > 0 && digits <= 18) {
        std::int64_t count = 0;
        for (const char32_t digit : tail.substr(0, digits)) {
            count = count * 10 + static_cast<std::int64_t>(digit - U'0');
        }
        reading.filesDone = count;
    }
    // A run of digits too long to count is still skipped, so the name after it can be read.
    tail = trimmed(tail.substr(digits));
    if (tail.size() < 2 || (tail[0] != U'-' && tail[0] != U'+') || !isBlank(tail[1])) {
        return;
    }
    const auto name = trimmed(tail.substr(2));
    if (name.empty()) {
        return;
    }
    std::string encoded;
    for (const char32_t scalar : name) {
        encoded += text::utf8(scalar);
    }
    reading.currentEntryName = std::move(encoded);
}

} // namespace

void SevenZipProgressParser::consume(std::string_view chunk) {
    std::optional<SevenZipDriver::Progress> report;
    {
        const std::lock_guard guard(lock_);
        const auto scalars = text::codePoints(chunk);
        pending_.append(scalars.begin(), scalars.end());
        if (pending_.size() > pendingLimit) {
            // Drops the oldest text: beyond 8192 code points, only the newest 2048 stay.
            pending_.erase(0, pending_.size() - pendingKept);
        }
        if (auto reading = parse(pending_); reading && *reading != last_) {
            last_ = *reading;
            report = std::move(reading);
        }
    }
    // Runs after the lock is released, so a callback that calls consume() again does not deadlock.
    if (report && callback_) {
        callback_(*report);
    }
}

std::optional<SevenZipDriver::Progress> SevenZipProgressParser::parse(std::u32string_view text) {
    // Stops at index 0, because `percent - 1` would wrap round and restart the search from the
    // end.
    for (auto percent = text.rfind(U'%'); percent != std::u32string_view::npos;
         percent = percent == 0 ? std::u32string_view::npos : text.rfind(U'%', percent - 1)) {
        std::size_t start = percent;
        // At most three characters are taken: "1234%" is read as 234 and clamped to 100 below.
        while (start > 0 && percent - start < 3 && isNumeric(text[start - 1])) {
            --start;
        }
        const auto value = decimal(text.substr(start, percent - start));
        if (start == percent || !value) {
            continue;
        }
        auto tail = text.substr(percent + 1);
        // Cuts the tail where erasing or a new line begins: "45% 12 - a.txt" followed by
        // backspaces gives 45, 12 and "a.txt".
        tail = tail.substr(0, tail.find_first_of(U"\b\n\r"));
        SevenZipDriver::Progress reading{std::clamp(*value, 0, 100)};
        readTail(tail, reading);
        return reading;
    }
    return std::nullopt;
}

} // namespace kestro
