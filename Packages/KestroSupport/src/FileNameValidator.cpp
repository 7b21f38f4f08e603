/*
 * Judges a file name against a fixed list of rules and, separately, repairs one. `validate`
 * reports the first rule broken, in the order of its checks, while `sanitized` replaces, drops,
 * trims and shortens without reporting anything. Both count length in UTF-8 bytes, not characters.
 */
#include "KestroSupport/FileNameValidator.h"

#include <algorithm>

#include "KestroSupport/Text.h"

namespace kestro {
namespace {

// A byte below 0x80 in UTF-8 is always a whole scalar, so the C0 controls and DEL can be found byte by byte.
bool isAsciiControl(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value < 32 || value == 127;
}

} // namespace

std::optional<FileNameProblem> FileNameValidator::validate(std::string_view name) {
    using Kind = FileNameProblem::Kind;
    if (name.empty()) {
        return FileNameProblem{Kind::empty};
    }
    if (text::isBlank(name, text::WhiteSpace::unicode)) {
        return FileNameProblem{Kind::onlyWhitespace};
    }
    if (name.find('/') != std::string_view::npos) {
        return FileNameProblem{Kind::containsPathSeparator};
    }
    if (std::ranges::any_of(name, isAsciiControl)) {
        return FileNameProblem{Kind::containsControlCharacter};
    }
    if (name == "." || name == "..") {
        return FileNameProblem{Kind::reservedName};
    }
    if (name.size() > maxBytes) {
        return FileNameProblem::tooLong(static_cast<std::int64_t>(name.size()));
    }
    return std::nullopt;
}

std::string FileNameValidator::sanitized(std::string_view name) {
    std::string repaired;
    for (const char byte : name) {
        // Tabs and newlines are controls and vanish, so "a\tb/c" becomes "ab-c".
        if (byte == '/' || byte == ':') {
            repaired += '-';
        } else if (!isAsciiControl(byte)) {
            repaired += byte;
        }
    }
    // Trimmed after the controls are gone, since dropping one can expose white space at an end.
    repaired = text::trimmed(repaired, text::WhiteSpace::unicode);
    if (repaired.size() <= maxBytes) {
        return repaired;
    }
    std::string shortened;
    // Whole clusters are kept or skipped, so no character is cut in half; a skipped long one does
    // not stop a shorter later one from fitting.
    for (const auto &character : text::graphemeClusters(repaired)) {
        if (shortened.size() + character.size() <= maxBytes) {
            shortened += character;
        }
    }
    return shortened;
}

} // namespace kestro
