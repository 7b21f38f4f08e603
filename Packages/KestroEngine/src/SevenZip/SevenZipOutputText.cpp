#include "SevenZip/SevenZipOutputText.h"

#include <algorithm>
#include <array>
#include <optional>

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
    const auto append = [&text](std::string_view words) {
        text.append(words);
        text.push_back('\n');
    };
    // A create run's warnings name a file first, then the reason: "docs/a.txt : Permission denied".
    bool inWarnings = false;
    for (const auto line : visibleLines(output)) {
        if (line.ends_with("WARNINGS for files:") || line.ends_with("WARNINGS for files and folders:")) {
            inWarnings = true;
            append(line);
            continue;
        }
        if (inWarnings) {
            if (line.starts_with("----")) {
                inWarnings = false;
            } else if (const auto separator = line.find(nameSeparator); separator != std::string_view::npos) {
                append(line.substr(separator + nameSeparator.size()));
            }
            continue;
        }
        // A line still led by progress text carries the name of the entry in progress.
        if (line.empty() || isEchoedName(line) || isPropertyLine(line) || isArchiveNameLine(line) ||
            isProgressText(line)) {
            continue;
        }
        const bool namesAnItem =
            line.starts_with("ERROR: ") || line.starts_with("WARNING: ") || line.starts_with("Missing volume : ");
        const auto separator = line.find(nameSeparator);
        if (!namesAnItem || separator == std::string_view::npos) {
            append(line);
            continue;
        }
        // A message about an entry names it after " : "; one about the archive names the archive before it.
        const auto marker = line.find(' ') + 1;
        const auto first = line.substr(marker, separator - marker);
        const bool namesTheArchive = !archiveFileName.empty() &&
                                     (first == archiveFileName || first.ends_with("/" + std::string(archiveFileName)));
        if (namesTheArchive) {
            append(std::string(line.substr(0, marker)) + std::string(line.substr(separator + nameSeparator.size())));
        } else {
            append(line.substr(0, separator));
        }
    }
    return text;
}

} // namespace kestro::sevenZipOutput
