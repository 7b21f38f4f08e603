#include "SevenZip/SevenZipProgressParser.h"

#include <algorithm>
#include <unicode/uchar.h>

#include "KestroSupport/Text.h"

namespace kestro {

namespace {

constexpr std::size_t pendingLimit = 8192;
constexpr std::size_t pendingKept = 2048;

bool isNumeric(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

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

std::optional<std::string> entryName(std::u32string_view tail) {
    const auto separator = tail.find(U" - ");
    if (separator == std::u32string_view::npos) {
        return std::nullopt;
    }
    auto name = tail.substr(separator + 3);
    while (!name.empty() && (name.front() == U' ' || name.front() == U'\t')) {
        name.remove_prefix(1);
    }
    while (!name.empty() && (name.back() == U' ' || name.back() == U'\t')) {
        name.remove_suffix(1);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    std::string encoded;
    for (const char32_t scalar : name) {
        encoded += text::utf8(scalar);
    }
    return encoded;
}

} // namespace

void SevenZipProgressParser::consume(std::string_view chunk) {
    std::optional<SevenZipDriver::Progress> report;
    {
        const std::lock_guard guard(lock_);
        const auto scalars = text::codePoints(chunk);
        pending_.append(scalars.begin(), scalars.end());
        if (pending_.size() > pendingLimit) {
            pending_.erase(0, pending_.size() - pendingKept);
        }
        if (auto reading = parse(pending_); reading && *reading != last_) {
            last_ = *reading;
            report = std::move(reading);
        }
    }
    if (report && callback_) {
        callback_(*report);
    }
}

std::optional<SevenZipDriver::Progress> SevenZipProgressParser::parse(std::u32string_view text) {
    for (auto percent = text.rfind(U'%'); percent != std::u32string_view::npos;
         percent = percent == 0 ? std::u32string_view::npos : text.rfind(U'%', percent - 1)) {
        std::size_t start = percent;
        while (start > 0 && percent - start < 3 && isNumeric(text[start - 1])) {
            --start;
        }
        const auto value = decimal(text.substr(start, percent - start));
        if (start == percent || !value) {
            continue;
        }
        auto tail = text.substr(percent + 1);
        tail = tail.substr(0, tail.find_first_of(U"\b\n\r"));
        return SevenZipDriver::Progress{std::clamp(*value, 0, 100), entryName(tail)};
    }
    return std::nullopt;
}

} // namespace kestro
