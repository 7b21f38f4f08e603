/*
 * Turns an entry name from an archive into plain path components, or gives the reason for refusing
 * it. sanitize works on the text alone; destination then appends the components to a root folder
 * and compares the result with that root. symlinkTargetIsInside judges a link's target by how deep
 * the link itself lies. Names are refused rather than repaired, except that backslashes become
 * slashes and empty or "." pieces are dropped.
 */
#include "KestroCore/PathSafety.h"

#include <algorithm>

#include "KestroCore/EntryPath.h"
#include "PathSplit.h"

namespace kestro::PathSafety {
namespace {

constexpr std::size_t maximumComponentBytes = 255;

std::string withSlashes(std::string_view path) {
    std::string result(path);
    std::ranges::replace(result, '\\', '/');
    return result;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

std::optional<FileNameProblem> FileNameProblem::check(std::string_view component) {
    if (component.empty()) {
        return FileNameProblem{Kind::empty};
    }
    const auto hasControl = std::ranges::any_of(component, [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast, which would refuse UTF-8 names.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (hasControl) {
        return FileNameProblem{Kind::containsControlCharacter};
    }
    if (component == "." || component == "..") {
        return FileNameProblem{Kind::reservedName};
    }
    // Counted in bytes, not characters: 128 two-byte letters make 256 and are too long.
    if (component.size() > maximumComponentBytes) {
        return FileNameProblem{Kind::tooLong, component.size()};
    }
    return std::nullopt;
}

SanitizeResult sanitize(const EntryPath &path) {
    // The flag is not handed to the other overload, so it has to be tested here.
    if (path.isAbsolute()) {
        return UnsafePathReason::absolute;
    }
    return sanitize(path.path(), path.rawBytes());
}

SanitizeResult sanitize(std::string_view rawPath, const std::optional<std::vector<std::uint8_t>> &rawBytes) {
    if (rawBytes && std::ranges::find(*rawBytes, std::uint8_t{0}) != rawBytes->end()) {
        return UnsafePathReason::containsNUL;
    }
    if (rawPath.find('\0') != std::string_view::npos) {
        return UnsafePathReason::containsNUL;
    }
    // Done before the checks below, so that "a\..\b" is split at its backslashes and its ".." is
    // seen.
    const auto path = withSlashes(rawPath);
    if (path.empty()) {
        return UnsafePathReason::empty;
    }
    if (path.front() == '/') {
        return UnsafePathReason::absolute;
    }
    // Matches "C:x" as well as "C:/x", since a drive prefix needs no slash after it.
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') {
        return UnsafePathReason::driveLetter;
    }
    Components components;
    for (const auto piece : splitPathSkippingEmpty(path)) {
        if (piece == ".") {
            continue;
        }
        // Refused even where it would cancel out, as in "a/../b".
        if (piece == "..") {
            return UnsafePathReason::parentReference;
        }
        if (FileNameProblem::check(piece)) {
            return UnsafePathReason::invalidComponent;
        }
        components.emplace_back(piece);
    }
    // Reached by names such as "./.", which have text but no component left.
    if (components.empty()) {
        return UnsafePathReason::empty;
    }
    if (components.size() > maximumDepth) {
        return UnsafePathReason::tooDeep;
    }
    return components;
}

DestinationResult destination(const Components &components, const Url &root) {
    auto candidate = root;
    for (const auto &component : components) {
        candidate = candidate.appendingPathComponent(component);
    }
    const auto rootPath = root.standardized().path();
    const auto candidatePath = candidate.standardized().path();
    // The added slash keeps "/out2" from passing as a child of "/out", and also refuses a
    // candidate equal to the root.
    if (candidatePath.starts_with(rootPath + "/")) {
        return candidate;
    }
    return UnsafePathReason::escapesDestination;
}

bool symlinkTargetIsInside(const Url & /*root*/, const Components &linkComponents, std::string_view target) {
    if (target.starts_with('/') || target.find('\0') != std::string_view::npos) {
        return false;
    }
    // Starts at the depth of the folder holding the link. For a/b/link that is 2, so "../../x" is
    // accepted, while a third ".." finds depth 0 and is refused.
    auto depth = linkComponents.empty() ? std::size_t{0} : linkComponents.size() - 1;
    // The kernel separates a link's target at "/" only: a backslash is part of a name here, unlike in entry paths.
    for (const auto piece : splitPathSkippingEmpty(target)) {
        if (piece == ".") {
            continue;
        }
        if (piece == "..") {
            if (depth == 0) {
                return false;
            }
            --depth;
        } else {
            ++depth;
        }
    }
    return true;
}

} // namespace kestro::PathSafety
