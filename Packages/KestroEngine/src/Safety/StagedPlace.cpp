/*
 * Turns the path of an archive entry into the components it gets below the staging folder. A path
 * passes through below in a fixed order: absolute ones are refused, the rest is sanitized,
 * components drops the flattened root, and what remains is checked against the staging folder.
 * utf8Path makes an entry path from raw stored bytes.
 */
#include "StagedPlace.h"

#include <string_view>
#include <utility>
#include <variant>

#include "KestroSupport/Text.h"

namespace kestro::stagedplace {

PathSafety::SanitizeResult components(PathSafety::SanitizeResult sanitized,
                                      const std::optional<std::string> &flattenedRoot) {
    auto *parts = std::get_if<PathSafety::Components>(&sanitized);
    // Only one leading component goes: with the root a, a/a/b becomes a/b, while b/a stays. A
    // refusal passes through unchanged.
    if (parts != nullptr && flattenedRoot && !parts->empty() && parts->front() == *flattenedRoot) {
        parts->erase(parts->begin());
    }
    return sanitized;
}

std::optional<PathSafety::Components> below(const EntryPath &path, const std::optional<std::string> &flattenedRoot,
                                            const Url &stagingUrl) {
    if (path.isAbsolute()) {
        return std::nullopt;
    }
    auto staged = components(PathSafety::sanitize(path.path(), path.rawBytes()), flattenedRoot);
    auto *parts = std::get_if<PathSafety::Components>(&staged);
    // A path that was only the root is empty here and ends before its destination is asked for.
    if (parts == nullptr || parts->empty() ||
        std::holds_alternative<UnsafePathReason>(PathSafety::destination(*parts, stagingUrl))) {
        return std::nullopt;
    }
    return std::move(*parts);
}

std::optional<EntryPath> utf8Path(std::span<const std::uint8_t> rawPath) {
    const std::string_view name(reinterpret_cast<const char *>(rawPath.data()), rawPath.size());
    if (!text::isValidUtf8(name)) {
        return std::nullopt;
    }
    return EntryPath(name);
}

} // namespace kestro::stagedplace
