/*
 * Turns the tool's text listing into archive details, entries and hard links while the text is
 * still arriving. feed cuts chunks into lines, and readLine sorts them by section: archive keys,
 * comment text or members. Member lines gather in block_ until a blank line makes flush build an
 * entry from them. finish must follow the last chunk, since it closes the last block and settles
 * packed sizes. A comment is free text that can imitate a listing, so whatever was read out of it
 * is rolled back.
 */
#include "KestroEngine/SevenZipListParser.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <utility>

namespace kestro {

namespace {

constexpr std::string_view separatorLine = "----------";

// The whole text has to be a number that fits the type: "12x", an empty text and an overflowing
// value all give nothing.
template <typename Number> std::optional<Number> parseNumber(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Strips carriage returns only, so blanks at the end of a name survive.
std::string_view trimmingCarriageReturns(std::string_view line) {
    while (!line.empty() && line.front() == '\r') {
        line.remove_prefix(1);
    }
    while (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// Splits at the first " = ", so a value may contain the same sign: "Path = a = b" gives the value
// "a = b". A line ending in " =" has an empty value.
std::optional<std::pair<std::string_view, std::string_view>> keyAndValue(std::string_view line) {
    if (const auto split = line.find(" = "); split != std::string_view::npos) {
        return std::pair{line.substr(0, split), line.substr(split + 3)};
    }
    if (line.ends_with(" =")) {
        return std::pair{line.substr(0, line.size() - 2), std::string_view()};
    }
    return std::nullopt;
}

// Checks each character first because from_chars would accept a minus sign.
std::optional<int> digits(std::string_view text) {
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
    }
    return parseNumber<int>(text);
}

} // namespace

SevenZipListParser::Listing SevenZipListParser::parse(std::string_view text) {
    SevenZipListParser parser;
    parser.feed(text);
    return parser.finish();
}

// A line cut by a chunk border waits in partialLine_: "Pa" followed by "th = x" and a line feed is
// read as one line. Whole lines are read straight from the chunk without a copy.
void SevenZipListParser::feed(std::string_view chunk) {
    for (auto lineFeed = chunk.find('\n'); lineFeed != std::string_view::npos; lineFeed = chunk.find('\n')) {
        if (partialLine_.empty()) {
            readLine(chunk.substr(0, lineFeed));
        } else {
            partialLine_.append(chunk.substr(0, lineFeed));
            readLine(partialLine_);
            partialLine_.clear();
        }
        chunk.remove_prefix(lineFeed + 1);
    }
    partialLine_.append(chunk);
}

SevenZipListParser::Listing SevenZipListParser::finish() {
    // The last line may lack its line feed, and the last block its blank line, so both are closed
    // by hand.
    readLine(partialLine_);
    partialLine_.clear();
    flush();
    for (const auto &[block, members] : solidBlocks_) {
        // Members that share a block are packed together, so a size reported for one of them is
        // not its own and is removed. A member alone in its block keeps its size.
        if (members.size() > 1) {
            for (const auto member : members) {
                listing_.entries[member].compressedSize.reset();
            }
        }
    }
    solidBlocks_.clear();
    firstNames_.clear();
    Listing listing = std::move(listing_);
    listing_ = {};
    section_ = Section::archive;
    previousLineOpensComment_ = false;
    archiveBeforeComment_.reset();
    return listing;
}

// archiveBeforeComment_ must hold a value, which both callers check. It is kept afterwards, so a
// later line can roll back again.
void SevenZipListParser::forgetSinceComment() {
    listing_.archive = *archiveBeforeComment_;
    listing_.entries.clear();
    listing_.hardLinks.clear();
    block_.clear();
    solidBlocks_.clear();
    firstNames_.clear();
}

void SevenZipListParser::readLine(std::string_view rawLine) {
    const std::string_view line = trimmingCarriageReturns(rawLine);
    // The exchange clears the flag on every line, so a brace opens a comment only directly below
    // an empty Comment key.
    const bool opensComment = std::exchange(previousLineOpensComment_, false) && line == "{";
    if (opensComment && section_ == Section::archive) {
        archiveBeforeComment_ = listing_.archive;
        section_ = Section::comment;
        return;
    }
    // The comment may contain such a line itself, so each one is taken as the end for now. If
    // another follows, what was read in between is dropped as comment text.
    if (archiveBeforeComment_ && line == "}") {
        forgetSinceComment();
        section_ = Section::afterComment;
        return;
    }
    if (section_ == Section::comment) {
        return;
    }
    if (line == separatorLine) {
        // After a comment only the last separator is real: what a separator before it opened was comment text.
        if (section_ == Section::members && archiveBeforeComment_) {
            forgetSinceComment();
        }
        section_ = Section::members;
        block_.clear();
        return;
    }
    if (line.empty()) {
        flush();
        return;
    }
    const auto pair = keyAndValue(line);
    if (!pair) {
        return;
    }
    const auto [key, value] = *pair;
    if (section_ == Section::members) {
        // A key repeated within a block keeps its last value.
        block_.insert_or_assign(std::string(key), std::string(value));
        return;
    }
    if (key == "Comment" && value.empty() && section_ == Section::archive) {
        previousLineOpensComment_ = true;
    }
    readArchiveKey(key, value);
}

void SevenZipListParser::readArchiveKey(std::string_view key, std::string_view value) {
    ArchiveInfo &archive = listing_.archive;
    if (key == "Type") {
        archive.type = value;
    } else if (key == "Multivolume") {
        archive.isMultiVolume = value == "+";
    } else if (key == "Volumes") {
        archive.volumes = parseNumber<int>(value);
    } else if (key == "ERROR") {
        archive.error = std::string(value);
    } else if (key == "Path") {
        // Kept for flush, which names a member without a path after the archive.
        archivePath_ = value;
    }
}

void SevenZipListParser::flush() {
    const auto value = [this](std::string_view key) -> std::optional<std::string> {
        const auto found = block_.find(key);
        return found == block_.end() ? std::nullopt : std::optional(found->second);
    };
    // A single compressed stream (lzma, Z) has no member path: the tool extracts it under the archive's name
    // without its extension, and the listing names it alike.
    auto path = value("Path");
    if (!path && !block_.empty()) {
        // An archive at /a/notes.lzma gives the member name "notes".
        path = std::filesystem::path(archivePath_).filename().replace_extension().string();
    }
    // Outside the members section nothing is added and the block is only cleared.
    if (section_ == Section::members && path && !path->empty()) {
        const std::string attributes = value("Attributes").value_or("");
        const auto symbolicLink = value("Symbolic Link");

        ArchiveEntry entry;
        entry.index = static_cast<std::int64_t>(listing_.entries.size());
        entry.path = EntryPath(*path);
        entry.isDirectory = attributes.starts_with('D') || value("Folder") == "+";
        entry.isSymbolicLink = (symbolicLink && !symbolicLink->empty()) || attributes.find('l') != std::string::npos;
        entry.permissions = parsePermissions(attributes);
        // A missing or unreadable size counts as 0, whereas a missing packed size stays absent.
        entry.size = entry.isDirectory ? 0 : parseNumber<std::int64_t>(value("Size").value_or("")).value_or(0);
        entry.compressedSize = parseNumber<std::int64_t>(value("Packed Size").value_or(""));
        entry.modifiedAt = parseDate(value("Modified"));
        entry.crc32 = parseNumber<std::uint32_t>(value("CRC").value_or(""), 16);
        entry.isEncrypted = value("Encrypted") == "+";
        if (entry.isSymbolicLink && symbolicLink && !symbolicLink->empty()) {
            entry.linkTarget = *symbolicLink;
        }
        if (!entry.isDirectory && !entry.isSymbolicLink) {
            noteSharedFile(entry.index, value("iNode"), value("Links"));
        }
        if (const auto block = value("Block"); block && !block->empty()) {
            // Has to run before the push_back below: the current count is then the index this
            // entry is about to get.
            solidBlocks_[*block].push_back(listing_.entries.size());
        }
        listing_.entries.push_back(std::move(entry));
    }
    block_.clear();
}

// Links names of the same file to the first one seen. If entries 3 and 7 share an iNode and report
// 2 links, 3 is remembered and hardLinks gets 7 pointing to 3. Fewer than 2 links, or no iNode,
// means nothing to note.
void SevenZipListParser::noteSharedFile(std::int64_t index, const std::optional<std::string> &iNode,
                                        const std::optional<std::string> &links) {
    if (!iNode || iNode->empty() || parseNumber<std::int64_t>(links.value_or("")).value_or(0) < 2) {
        return;
    }
    if (const auto [first, isFirst] = firstNames_.try_emplace(*iNode, index); !isFirst) {
        listing_.hardLinks.emplace(index, first->second);
    }
}

// Reads the first 19 characters, as in "2024-05-01 10:20:30", and ignores what follows, such as
// fractions of a second. mktime takes the fields as local time.
std::optional<Date> SevenZipListParser::parseDate(const std::optional<std::string> &text) {
    if (!text || text->size() < 19) {
        return std::nullopt;
    }
    const std::string_view stamp = std::string_view(*text).substr(0, 19);
    if (stamp[4] != '-' || stamp[7] != '-' || stamp[10] != ' ' || stamp[13] != ':' || stamp[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(stamp.substr(0, 4));
    const auto month = digits(stamp.substr(5, 2));
    const auto day = digits(stamp.substr(8, 2));
    const auto hour = digits(stamp.substr(11, 2));
    const auto minute = digits(stamp.substr(14, 2));
    const auto second = digits(stamp.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31 || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    fields.tm_hour = *hour;
    fields.tm_min = *minute;
    fields.tm_sec = *second;
    // A negative value lets mktime find out whether daylight saving time applied.
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    // mktime moves impossible days on instead of failing: 30 February 2023 becomes 2 March, so the
    // changed day gives it away.
    if (seconds == -1 || fields.tm_mday != *day) {
        return std::nullopt;
    }
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::from_time_t(seconds));
}

// Expects the mode as the last field, a type letter and nine permission places. For "A -rw-r--r--"
// places 0, 1, 3 and 6 are set, which gives 256 + 128 + 32 + 4 = 420, or 0644.
std::optional<std::uint16_t> SevenZipListParser::parsePermissions(std::string_view attributes) {
    const auto blank = attributes.rfind(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view mode = attributes.substr(blank + 1);
    if (mode.size() != 10) {
        return std::nullopt;
    }
    std::uint16_t bits = 0;
    for (std::size_t position = 0; position < 9; ++position) {
        // Anything but a dash sets the bit, so an 's' or 't' counts as an execute bit.
        if (mode[position + 1] != '-') {
            bits |= static_cast<std::uint16_t>(1U << (8 - position));
        }
    }
    return bits;
}

} // namespace kestro
