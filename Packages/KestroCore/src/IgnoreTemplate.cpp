/*
 * Hands out the ignore patterns of a template. The returned span refers to constant arrays with
 * static lifetime, so callers may keep it without owning anything; a value outside the enumerators
 * gives an empty span.
 */
#include "KestroCore/IgnoreTemplate.h"

namespace kestro {
namespace {

constexpr std::array<std::string_view, 8> macOSHiddenPatterns{
    ".DS_Store", "__MACOSX", "._*", ".localized", ".Spotlight-V100", ".fseventsd", ".Trashes", ".TemporaryItems"};

constexpr std::array<std::string_view, 4> developerFilePatterns{".git/**", "node_modules/**", "*.log", "*.tmp"};

} // namespace

std::span<const std::string_view> patterns(IgnoreTemplate ignoreTemplate) {
    switch (ignoreTemplate) {
    case IgnoreTemplate::macOSHidden:
        return macOSHiddenPatterns;
    case IgnoreTemplate::developerFiles:
        return developerFilePatterns;
    }
    return {};
}

} // namespace kestro
