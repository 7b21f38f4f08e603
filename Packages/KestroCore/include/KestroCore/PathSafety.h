#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "KestroSupport/Json.h"
#include "KestroSupport/Url.h"

namespace kestro {

class EntryPath;

// Why an entry's path was refused before extraction.
enum class UnsafePathReason {
    empty,
    absolute,
    parentReference,
    driveLetter,
    containsNUL,
    invalidComponent,
    tooDeep,
    escapesDestination,
    symlinkEscapes,
};

template <> struct EnumNames<UnsafePathReason> {
    static constexpr std::array<std::pair<UnsafePathReason, std::string_view>, 9> names{{
        {UnsafePathReason::empty, "empty"},
        {UnsafePathReason::absolute, "absolute"},
        {UnsafePathReason::parentReference, "parentReference"},
        {UnsafePathReason::driveLetter, "driveLetter"},
        {UnsafePathReason::containsNUL, "containsNUL"},
        {UnsafePathReason::invalidComponent, "invalidComponent"},
        {UnsafePathReason::tooDeep, "tooDeep"},
        {UnsafePathReason::escapesDestination, "escapesDestination"},
        {UnsafePathReason::symlinkEscapes, "symlinkEscapes"},
    }};
};

// Lexical checks of the paths that archives name. They never look at the file system: extraction additionally
// creates every entry without following links, so these checks are the first line, not the only one.
namespace PathSafety {

inline constexpr std::size_t maximumDepth = 64;

// What is wrong with one path component.
struct FileNameProblem {
    enum class Kind { tooLong, empty, containsControlCharacter, reservedName };

    Kind kind;
    std::size_t bytes = 0; // the component's UTF-8 length, for `tooLong`

    bool operator==(const FileNameProblem &) const = default;

    // The first problem of: empty, a control character (below U+0020 or U+007F), "." or "..", over 255 bytes.
    static std::optional<FileNameProblem> check(std::string_view component);
};

using Components = std::vector<std::string>;
using SanitizeResult = std::variant<Components, UnsafePathReason>;
using DestinationResult = std::variant<Url, UnsafePathReason>;

// The safe components of an entry's path, relative to the destination, or why it is refused.
SanitizeResult sanitize(const EntryPath &path);
// `rawBytes` are the name as stored in the archive, when known.
SanitizeResult sanitize(std::string_view rawPath, const std::optional<std::vector<std::uint8_t>> &rawBytes);

// The entry's location below `root`, or `escapesDestination` when it would not lie inside it.
DestinationResult destination(const Components &components, const Url &root);

// Whether a link at `linkComponents` (relative to the root) pointing to `target` stays inside the root.
bool symlinkTargetIsInside(const Url &root, const Components &linkComponents, std::string_view target);

} // namespace PathSafety
} // namespace kestro
