#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace kestro::needles {

// Backend messages are recognised by case-insensitive substrings, without locale.
inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    const auto equalIgnoringCase = [](char left, char right) { return asciiLower(left) == asciiLower(right); };
    return !needle.empty() &&
           std::search(text.begin(), text.end(), needle.begin(), needle.end(), equalIgnoringCase) != text.end();
}

inline bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::ranges::any_of(needles, [text](auto needle) { return containsIgnoringCase(text, needle); });
}

// What libarchive's decoders say of data they cannot decode, when the data, not the program, is at fault: the
// stream filters (whose damage is the whole archive's) and the formats' own codecs (whose damage is an entry's).
inline bool isDamagedStream(std::string_view message) {
    return containsAny(message, {"gzip decompression failed", "bzip decompression failed", "bzip2 decompression failed",
                                 "xz data error", "lzma data error", "Zstd decompression failed",
                                 "lz4 decompression failed"});
}

inline bool isDamagedEntryData(std::string_view message) {
    return containsAny(message,
                       {"decompression failed", "Invalid compressed data", "Invalid lzma data", "Failed to decode",
                        "Invalid prefix code", "Corrupted ZIP file data", "compression data error"});
}

// A codec or filter that libarchive does not decode, which the 7-Zip tool may.
inline bool isUnknownCodec(std::string_view message) {
    return containsAny(message, {"Unexpected codec ID", "Unknown codec ID", "Unsupported filter"});
}

// What a warning that libarchive gives with a header means for the archive.
enum class HeaderWarning {
    // The entry reads the same on every road, and nothing of it is lost.
    harmless,
    // Bytes before the entry were stepped over: entries may be lost there, the entry itself is whole.
    entriesSkipped,
    // The entry itself is not what the archive holds (a name cut short, a checksum or size that disagrees).
    entryDamaged,
};

// Every warning not named here damages its entry.
inline HeaderWarning headerWarning(std::string_view message) {
    // A name that is no text in its stated encoding is given with replacement characters; the listing, the test and
    // every extraction read it alike. Owner names are never used.
    if (containsAny(message, {"Pathname cannot be converted", "Pathname can't be converted",
                              "Uname cannot be converted", "Gname cannot be converted"}))
        return HeaderWarning::harmless;
    if (containsAny(message, {"Skipped", "before finding valid header"}))
        return HeaderWarning::entriesSkipped;
    return HeaderWarning::entryDamaged;
}

} // namespace kestro::needles
