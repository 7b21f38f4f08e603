#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// What makes a proposed name unusable as one path component.
struct FileNameProblem {
    enum class Kind { tooLong, empty, containsPathSeparator, containsControlCharacter, reservedName, onlyWhitespace };

    Kind kind = Kind::empty;
    std::int64_t bytes = 0; // the UTF-8 length, for `tooLong` only

    static FileNameProblem tooLong(std::int64_t bytes) { return {Kind::tooLong, bytes}; }

    bool operator==(const FileNameProblem &) const = default;
};

// Checks and repairs names of files and folders (one path component, UTF-8).
class FileNameValidator {
public:
    FileNameValidator() = delete;

    static constexpr std::size_t maxBytes = 255;

    // The first problem in the order: empty, only white space, "/", a control character below 32 or 127, "." or
    // "..", longer than `maxBytes`.
    static std::optional<FileNameProblem> validate(std::string_view name);
    static bool isValid(std::string_view name) { return !validate(name); }
    // "/" and ":" become "-", control characters below 32 and 127 go, surrounding white space goes, and a name
    // still longer than `maxBytes` keeps the whole characters that fit. The result may be empty or still invalid.
    static std::string sanitized(std::string_view name);
};

} // namespace kestro
