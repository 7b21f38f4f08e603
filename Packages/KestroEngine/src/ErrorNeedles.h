#pragma once

#include <algorithm>
#include <array>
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

// What a libarchive message says, by the first row of `libarchiveMessages` whose needles it holds.
enum class LibarchiveSays {
    passwordRequired,
    wrongPassword,
    encryptionUnsupported,
    // A decoder's complaint about data it cannot decode, which for an encrypted entry means the encryption.
    undecodableIfEncrypted,
    headerDamaged,
    // The header states more than one archive may cost the program (a special header's length).
    exceedsLimits,
    // A stream filter's damage, which is the whole archive's, whichever entry it was reading.
    streamDamaged,
    // A format's own codec or check, whose damage is an entry's.
    dataDamaged,
    // A codec or filter that libarchive does not decode, which the 7-Zip tool may.
    unknownCodec,
    // A file whose data goes on in another cabinet of a set, which is read alone.
    splitAcrossCabinets,
    endsEarly,
    notAnArchive,
    methodUnsupported,
    nothingKnown,
};

struct MessageRow {
    LibarchiveSays says;
    std::array<std::string_view, 24> needles;
};

// The one table of libarchive's messages, in the order they are tried. liblzma finds "No progress is possible" only
// where its input ended before the stream did.
inline constexpr std::array<MessageRow, 13> libarchiveMessages{{
    {LibarchiveSays::passwordRequired, {"Passphrase required"}},
    {LibarchiveSays::wrongPassword, {"Incorrect passphrase"}},
    {LibarchiveSays::encryptionUnsupported,
     {"header is encrypted", "Encryption is not supported", "encrypted data is not currently supported",
      "Unknown encryption flag", "encryption support unavailable"}},
    {LibarchiveSays::undecodableIfEncrypted, {"Huffman", "Invalid"}},
    {LibarchiveSays::headerDamaged,
     {"Invalid header", "Invalid CAB header", "Header CRC", "Damaged", "corrupt", "Invalid central directory",
      "Invalid end of central directory", "bad header", "Bad LHa file", "Malformed", "Invalid sizes",
      "Invalid filename", "Invalid extra field size", "Invalid pax extended attributes", "Invalid CFDATA",
      "Invalid volume number", "Too many special headers", "too many filters", "Tar size attribute"}},
    {LibarchiveSays::exceedsLimits, {"Special header too large"}},
    {LibarchiveSays::streamDamaged,
     {"gzip decompression failed", "bzip decompression failed", "bzip2 decompression failed", "xz data error",
      "lzma data error", "Zstd decompression failed", "lz4 decompression failed"}},
    {LibarchiveSays::dataDamaged,
     {"CRC", "checksum", "bad data", "decompression failed", "Invalid compressed data", "Invalid lzma data",
      "Failed to decode", "Invalid prefix code", "Corrupted ZIP file data", "compression data error", "Bad RAR file",
      "Bad lzh data", "Invalid symbol", "Invalid window size", "Invalid zero dictionary size", "Illegal zisofs"}},
    {LibarchiveSays::unknownCodec, {"Unexpected codec ID", "Unknown codec ID", "Unsupported filter"}},
    {LibarchiveSays::splitAcrossCabinets, {"split in multivolume"}},
    {LibarchiveSays::endsEarly,
     {"Truncated", "Unexpected end", "Seek error", "premature", "too many bytes", "Unpacker",
      "No progress is possible"}},
    {LibarchiveSays::notAnArchive, {"Unrecognized archive format", "not an archive"}},
    {LibarchiveSays::methodUnsupported, {"Unsupported", "not supported", "unknown compression", "method"}},
}};

// `undecodableIfEncrypted` is said only of an encrypted entry; for any other its row is passed over.
inline LibarchiveSays libarchiveSays(std::string_view message, bool entryIsEncrypted) {
    for (const auto &row : libarchiveMessages) {
        if (row.says == LibarchiveSays::undecodableIfEncrypted && !entryIsEncrypted)
            continue;
        if (std::ranges::any_of(row.needles, [message](auto needle) { return containsIgnoringCase(message, needle); }))
            return row.says;
    }
    return LibarchiveSays::nothingKnown;
}

// Whether the message tells of damage to the archive's bytes, whatever part of them it met.
inline bool saysDamage(std::string_view message) {
    switch (libarchiveSays(message, false)) {
    case LibarchiveSays::headerDamaged:
    case LibarchiveSays::streamDamaged:
    case LibarchiveSays::dataDamaged:
    case LibarchiveSays::endsEarly:
        return true;
    default:
        return false;
    }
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
    // A cabinet of a set is read alone: its whole files are read as they are, and a file that it shares with
    // another cabinet fails alone when its data is read.
    if (containsAny(message, {"Multivolume cabinet file is unsupported"}))
        return HeaderWarning::harmless;
    // An attribute of a pax header that cannot be read is ignored: the entry is read by its own header, as
    // every tar reader reads it, and the damage is told.
    if (containsAny(message, {"Skipped", "before finding valid header", "malformed pax extended attribute"}))
        return HeaderWarning::entriesSkipped;
    return HeaderWarning::entryDamaged;
}

} // namespace kestro::needles
