#include "SevenZip/SevenZipOutputText.h"

#include <algorithm>
#include <array>
#include <optional>

#include "KestroSupport/Log.h"

namespace kestro::sevenZipOutput {

namespace {

constexpr std::string_view nameSeparator = " : ";

std::string_view withoutCarriageReturns(std::string_view line) {
    while (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

std::vector<std::string_view> rawLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const auto lineFeed = text.find('\n');
        lines.push_back(text.substr(0, lineFeed));
        if (lineFeed == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(lineFeed + 1);
    }
}

std::size_t codePointCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// Progress text such as "  0%", " 33% 1" or "  0% 1 Open": blanks, up to three digits and a percent sign first.
bool isProgressText(std::string_view text) {
    const auto digits = text.find_first_not_of(' ');
    if (digits == std::string_view::npos) {
        return false;
    }
    const auto percent = text.find_first_not_of("0123456789", digits);
    return percent != std::string_view::npos && percent > digits && percent - digits <= 3 && text[percent] == '%';
}

// The tool erases its progress text by as many backspaces as it printed, as many blanks and again as many
// backspaces. Only an erasure of progress text that matches it exactly is taken off, so that a name holding
// backspaces cannot hide what comes before it.
std::string_view withoutErasedProgress(std::string_view line) {
    while (true) {
        const auto erasure = line.find('\b');
        if (erasure == std::string_view::npos) {
            return line;
        }
        const std::string_view progress = line.substr(0, erasure);
        const auto end = line.find_first_not_of('\b', erasure);
        const auto count = (end == std::string_view::npos ? line.size() : end) - erasure;
        if (!isProgressText(progress) || (count != progress.size() && count != codePointCount(progress))) {
            return line;
        }
        const std::string_view rest = line.substr(erasure + count);
        const std::string expected = std::string(count, ' ') + std::string(count, '\b');
        if (!rest.starts_with(expected)) {
            return line;
        }
        line = rest.substr(expected.size());
    }
}

// The lines from the "{" after "Comment = " to the last "}" line of the output: the comment can hold "}" lines of
// its own, but nothing the tool prints after it is a bare "}" (names in entry lines and properties never stand
// alone on a line).
std::optional<std::pair<std::size_t, std::size_t>> commentLines(const std::vector<std::string_view> &lines) {
    std::optional<std::size_t> open;
    for (std::size_t index = 0; index + 1 < lines.size(); ++index) {
        const auto line = withoutCarriageReturns(lines[index]);
        if ((line == "Comment = " || line == "Comment =") && withoutCarriageReturns(lines[index + 1]) == "{") {
            open = index + 1;
            break;
        }
    }
    if (!open) {
        return std::nullopt;
    }
    std::size_t close = lines.size() - 1;
    for (std::size_t index = lines.size(); index-- > *open + 1;) {
        if (withoutCarriageReturns(lines[index]) == "}") {
            close = index;
            break;
        }
    }
    return std::pair{*open, close};
}

bool isPropertyLine(std::string_view line) {
    const auto equals = line.find(" =");
    if (equals == std::string_view::npos || equals == 0) {
        return false;
    }
    const std::string_view key = line.substr(0, equals);
    if (key == "ERROR" || key == "WARNING") {
        return false;
    }
    return std::ranges::all_of(key, [](char character) {
        return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
               (character >= '0' && character <= '9') || character == ' ';
    });
}

bool isArchiveNameLine(std::string_view line) {
    constexpr std::array<std::string_view, 5> prefixes{
        "Listing archive: ", "Testing archive: ", "Extracting archive: ", "Creating archive: ", "Updating archive: "};
    return std::ranges::any_of(prefixes, [line](std::string_view prefix) { return line.starts_with(prefix); });
}

// The archive's own name, as the tool prints it: the path it was given, or its file name.
bool isArchive(std::string_view text, std::string_view archiveFileName) {
    return !archiveFileName.empty() && (text == archiveFileName || text.ends_with("/" + std::string(archiveFileName)));
}

// Properties whose values are the tool's own words about the archive; any other value may be a name or a comment.
bool holdsToolsWords(std::string_view key) {
    constexpr std::array<std::string_view, 8> keys{"Type",  "Method", "Physical Size", "Headers Size",
                                                   "Solid", "Blocks", "Volumes",       "Multivolume"};
    return std::ranges::find(keys, key) != keys.end();
}

enum class LineKind {
    message,  // the tool's own words, with the name of the item they are about
    progress, // progress text, led by the name of the entry in progress
    other,    // an echoed name, a property, a line naming the archive, a blank line
};

// A visible line and where in it stands the name it holds (an entry's, a file's or the archive's), if any.
struct ReadLine {
    std::string_view text;
    LineKind kind = LineKind::message;
    std::size_t nameStart = std::string_view::npos;
    std::size_t nameEnd = std::string_view::npos;

    bool holdsName() const { return nameStart != std::string_view::npos; }
    ReadLine named(std::size_t start, std::size_t end = std::string_view::npos) const {
        return {text, kind, start, std::min(end, text.size())};
    }
};

ReadLine readMessage(std::string_view line, std::string_view archiveFileName) {
    const ReadLine message{line, LineKind::message};
    const bool namesAnItem =
        line.starts_with("ERROR: ") || line.starts_with("WARNING: ") || line.starts_with("Missing volume : ");
    const auto marker = namesAnItem ? line.find(' ') + 1 : 0;
    const auto separator = line.find(nameSeparator);
    if (!namesAnItem || separator == std::string_view::npos) {
        // The tool names the archive it cannot open on a line of its own, and after "ERROR: ".
        return isArchive(line.substr(marker), archiveFileName) ? message.named(marker) : message;
    }
    // A message about an entry names it after " : "; one about the archive names the archive before it.
    if (isArchive(line.substr(marker, separator - marker), archiveFileName)) {
        return message.named(marker, separator);
    }
    return message.named(separator + nameSeparator.size());
}

std::vector<ReadLine> readLines(std::string_view output, std::string_view archiveFileName) {
    std::vector<ReadLine> read;
    // A create run's warnings name a file first, then the reason: "docs/a.txt : Permission denied".
    bool inWarnings = false;
    for (const auto line : visibleLines(output)) {
        const ReadLine other{line, LineKind::other};
        if (line.ends_with("WARNINGS for files:") || line.ends_with("WARNINGS for files and folders:")) {
            inWarnings = true;
            read.push_back({line, LineKind::message});
        } else if (inWarnings && line.starts_with("----")) {
            inWarnings = false;
            read.push_back(other);
        } else if (inWarnings) {
            const auto separator = line.find(nameSeparator);
            read.push_back(separator == std::string_view::npos ? other.named(0)
                                                               : ReadLine{line, LineKind::message}.named(0, separator));
        } else if (line.empty()) {
            read.push_back(other);
        } else if (isEchoedName(line)) {
            read.push_back(other.named(2));
        } else if (isPropertyLine(line)) {
            const auto equals = line.find(" =");
            const bool hasValue = line.size() > equals + 3;
            read.push_back(hasValue && !holdsToolsWords(line.substr(0, equals)) ? other.named(equals + 3) : other);
        } else if (isArchiveNameLine(line)) {
            read.push_back(other.named(line.find(": ") + 2));
        } else if (isProgressText(line)) {
            read.push_back({line, LineKind::progress});
        } else {
            read.push_back(readMessage(line, archiveFileName));
        }
    }
    return read;
}

// The line without its name and the separator beside it.
std::string withoutName(const ReadLine &line) {
    if (!line.holdsName()) {
        return std::string(line.text);
    }
    std::string_view before = line.text.substr(0, line.nameStart);
    std::string_view after = line.text.substr(line.nameEnd);
    if (after.starts_with(nameSeparator)) {
        after.remove_prefix(nameSeparator.size());
    } else if (before.ends_with(nameSeparator)) {
        before.remove_suffix(nameSeparator.size());
    }
    return std::string(before) + std::string(after);
}

} // namespace

std::vector<std::string_view> visibleLines(std::string_view output) {
    const auto lines = rawLines(output);
    const auto comment = commentLines(lines);
    std::vector<std::string_view> visible;
    visible.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (comment && index >= comment->first && index <= comment->second) {
            continue;
        }
        visible.push_back(withoutErasedProgress(withoutCarriageReturns(lines[index])));
    }
    return visible;
}

bool isEchoedName(std::string_view visibleLine) {
    constexpr std::array<std::string_view, 4> echoes{"- ", "T ", "+ ", "U "};
    return std::ranges::any_of(echoes, [visibleLine](std::string_view echo) { return visibleLine.starts_with(echo); });
}

std::string messageText(std::string_view output, std::string_view archiveFileName) {
    std::string text;
    for (const auto &line : readLines(output, archiveFileName)) {
        if (line.kind != LineKind::message) {
            continue;
        }
        if (const std::string words = withoutName(line); !words.empty()) {
            text += words + '\n';
        }
    }
    return text;
}

std::string loggedText(std::string_view output, std::string_view archiveFileName) {
    std::string text;
    for (const auto &line : readLines(output, archiveFileName)) {
        if (line.kind == LineKind::progress || line.text.empty()) {
            continue;
        }
        if (!line.holdsName()) {
            // Progress text other than a percentage (the scan's, which shows the folder scanned) is erased by
            // backspaces: only what the tool wrote after the last of them stays on the screen.
            text += std::string(line.text.substr(line.text.find_last_of('\b') + 1)) + '\n';
            continue;
        }
        const auto name = line.text.substr(line.nameStart, line.nameEnd - line.nameStart);
        text += std::string(line.text.substr(0, line.nameStart)) + Log::fileToken(name) +
                std::string(line.text.substr(line.nameEnd)) + '\n';
    }
    return text;
}

} // namespace kestro::sevenZipOutput
