/*
 * Parses kernel text by strict rules. The fields are views into the caller's text, which must
 * outlive them. A CPU list is cut at its commas, each bound is read as a whole number and each
 * range is expanded in the order listed; one bad part rejects the entire list.
 */
#include "Performance/KernelText.h"

#include <algorithm>
#include <charconv>

namespace kestro::KernelText {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = line.find_first_not_of(" \t\n", position);
        if (start == std::string_view::npos) {
            return result;
        }
        const std::size_t end = std::min(line.find_first_of(" \t\n", start), line.size());
        result.push_back(line.substr(start, end - start));
        position = end;
    }
}

std::optional<std::uint64_t> unsignedNumber(std::string_view field) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The conversion stops at the first character that is no digit, so "12k" is refused because
    // its end is not reached.
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint64_t>> processorList(std::string_view text) {
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    std::vector<std::uint64_t> processors;
    if (text.empty()) {
        return processors;
    }
    // A kernel never lists more processors than this; a larger range is not a CPU list.
    constexpr std::uint64_t processorLimit = 1 << 16;
    std::size_t position = 0;
    // The bound includes the size so that a trailing comma is noticed: after "0-3," one empty
    // range remains, which fails to parse.
    while (position <= text.size()) {
        const std::size_t comma = std::min(text.find(',', position), text.size());
        const std::string_view range = text.substr(position, comma - position);
        const std::size_t dash = range.find('-');
        const auto first = unsignedNumber(range.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : unsignedNumber(range.substr(dash + 1));
        // The limit also keeps the loop below from counting past the largest value.
        if (!first || !last || *first > *last || *last >= processorLimit) {
            return std::nullopt;
        }
        for (std::uint64_t processor = *first; processor <= *last; ++processor) {
            processors.push_back(processor);
        }
        position = comma + 1;
    }
    return processors;
}

} // namespace kestro::KernelText
