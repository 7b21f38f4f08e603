#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestroCore/ArchiveEntry.h"
#include "KestroSupport/Date.h"

namespace kestro {

// Reads the tool's technical listing ("l -slt"): an archive block of "key = value" lines, a line of ten hyphens,
// then one block per member, the blocks separated by empty lines. Never fails: malformed lines are skipped.
//
// Text can be fed in chunks as the tool prints it, so a listing of any length is read whole while only one line
// is held at a time.
//
// The archive comment is printed raw between a "{" line after "Comment = " and a "}" line, and may hold "}" lines,
// separators and "key = value" lines of its own. Nothing that follows the real comment is a bare "}" line (member
// values never span lines), so the comment runs to the last "}" line: whatever was read after the comment began is
// dropped again at each later "}" line.
class SevenZipListParser {
public:
    struct ArchiveInfo {
        std::string type;
        bool isMultiVolume = false;
        std::optional<int> volumes{};
        // The tool's archive-level error text.
        std::optional<std::string> error{};

        bool operator==(const ArchiveInfo &) const = default;
    };

    struct Listing {
        ArchiveInfo archive;
        std::vector<ArchiveEntry> entries;
        // Each member that names a file an earlier member names too (a hard link), by index: the index of the
        // file's first name.
        std::map<std::int64_t, std::int64_t> hardLinks{};

        bool operator==(const Listing &) const = default;
    };

    static Listing parse(std::string_view text);
    // The first 19 characters read as "yyyy-MM-dd HH:mm:ss" in the local time zone.
    static std::optional<Date> parseDate(const std::optional<std::string> &text);
    // The nine permission letters of a text such as "A_ -rw-r--r--".
    static std::optional<std::uint16_t> parsePermissions(std::string_view attributes);

    void feed(std::string_view chunk);
    // Reads the last, unterminated line and hands back everything read.
    Listing finish();

private:
    enum class Section { archive, comment, afterComment, members };

    void readLine(std::string_view line);
    void readArchiveKey(std::string_view key, std::string_view value);
    void forgetSinceComment();
    void flush();
    // Notes the member at `index` as a later name of a file when its block gives the file's iNode and more than one
    // name (a WIM's hard links): the first member of that iNode is the file's first name.
    void noteSharedFile(std::int64_t index, const std::optional<std::string> &iNode,
                        const std::optional<std::string> &links);

    std::string partialLine_;
    Section section_ = Section::archive;
    bool previousLineOpensComment_ = false;
    // What the archive block said before its comment began.
    std::optional<ArchiveInfo> archiveBeforeComment_;
    std::map<std::string, std::string, std::less<>> block_;
    // The archive's own path as the tool prints it, which names the one member of a single compressed stream.
    std::string archivePath_;
    // The members of each solid block, by their place in the listing. The tool gives a block's whole packed size to
    // its first member and none to the others, so no member of a shared block has a packed size of its own.
    std::map<std::string, std::vector<std::size_t>, std::less<>> solidBlocks_;
    // The index of the first name of each file that the listing names more than once, by the file's iNode.
    std::map<std::string, std::int64_t, std::less<>> firstNames_;
    Listing listing_;
};

} // namespace kestro
