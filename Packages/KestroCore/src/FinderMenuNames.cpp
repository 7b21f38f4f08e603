/*
 * Derives the names for a new archive and for an extraction folder from file names and URLs alone,
 * without touching the disk. The new-archive path picks a candidate from the inputs, trims it and
 * falls back to a fixed word. The extraction path drops a volume suffix first, then the detected
 * format's extension, or else the last extension.
 */
#include "FinderMenuNames.h"

#include <algorithm>
#include <cctype>

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/VolumeSet.h"
#include "KestroSupport/Text.h"

namespace kestro::finder_menu_names {
namespace {

constexpr std::string_view fallbackName = "Archive";

bool endsWithExtensionIgnoringCase(std::string_view name, std::string_view extension) {
    // An equal length is refused too, because the name must also hold the dot; this keeps the
    // subtraction below from wrapping.
    if (name.size() <= extension.size()) {
        return false;
    }
    const auto suffix = name.substr(name.size() - extension.size() - 1);
    return suffix.front() == '.' &&
           std::ranges::equal(suffix.substr(1), extension, [](char a, char b) {
               // The cast is needed because tolower is undefined for negative char values, which
               // UTF-8 bytes can be.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// The name without its last extension; a leading dot starts no extension.
std::string_view deletingExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string singleInputName(const Url &input, bool isDirectory) {
    std::string name = input.lastPathComponent();
    if (isDirectory || input.pathExtension().empty()) {
        return name; // a folder keeps the dots in its name
    }
    std::string withoutExtension = input.deletingPathExtension().lastPathComponent();
    // If removing the extension leaves nothing, the full name is used.
    return withoutExtension.empty() ? name : withoutExtension;
}

} // namespace

std::string newArchiveBaseName(const std::vector<Url> &inputs, bool singleInputIsDirectory) {
    std::string name;
    if (inputs.size() == 1) {
        name = singleInputName(inputs.front(), singleInputIsDirectory);
    } else if (!inputs.empty()) {
        name = inputs.front().deletingLastPathComponent().lastPathComponent();
    }
    name = text::trimmed(name, text::WhiteSpace::whitespaces);
    // The parent of inputs at the top of the disk can be named "/", which is no usable archive
    // name.
    return name.empty() || name == "/" ? std::string(fallbackName) : name;
}

std::string extractedFolderName(std::string_view archiveName) {
    const std::string name = VolumeSet::archiveName(archiveName).value_or(std::string(archiveName));
    if (const auto format = detectFormat(name)) {
        const auto formatExtensions = extensions(*format);
        std::vector<std::string_view> longestFirst(formatExtensions.begin(), formatExtensions.end());
        // Longest first, so that where a format lists both "tar.gz" and "gz", "photos.tar.gz"
        // becomes "photos" and not "photos.tar".
        std::ranges::stable_sort(longestFirst, std::ranges::greater{}, &std::string_view::size);
        for (const auto extension : longestFirst) {
            if (endsWithExtensionIgnoringCase(name, extension)) {
                return name.substr(0, name.size() - extension.size() - 1);
            }
        }
    }
    // Reached when no format is recognised, as when "movie.mkv" is left from "movie.mkv.001".
    return std::string(deletingExtension(name));
}

} // namespace kestro::finder_menu_names
