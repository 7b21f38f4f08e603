/*
 * Splits a file name at its last dot, with one shared helper deciding whether that dot starts an
 * extension.
 */
#include "KestroCore/FileNameExtension.h"

namespace kestro::filename {

namespace {

std::optional<std::size_t> extensionDot(std::string_view name) {
    // In "a.tar.gz" the dot is at 5; in ".zshrc" it is at 0 and doesn't count.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return dot;
}

} // namespace

std::optional<std::string_view> extension(std::string_view name) {
    const auto dot = extensionDot(name);
    if (!dot) {
        return std::nullopt;
    }
    return name.substr(*dot + 1);
}

std::string_view deletingExtension(std::string_view name) {
    const auto dot = extensionDot(name);
    return dot ? name.substr(0, *dot) : name;
}

} // namespace kestro::filename
