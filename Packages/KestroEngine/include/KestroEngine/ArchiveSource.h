#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/VolumeSet.h"
#include "KestroSupport/Url.h"

namespace kestro {

// One archive as the engine reads it: the archive file, or every present part of its volume set in part order,
// with the volume set recognised from the folder's contents.
struct ArchiveSource {
    // The names in a folder; empty when the folder cannot be listed.
    using FolderLister = std::function<std::vector<std::string>(const std::filesystem::path &folder)>;

    std::vector<Url> urls;
    // Kept as recognised, also when parts are missing.
    std::optional<VolumeSet> volumeSet;

    // The source of one archive file: when its folder's names make a volume set with it, every present part.
    static ArchiveSource forFile(const Url &url, const FolderLister &listFolder = listFolderNames);
    // The file that stands for the archive `url` belongs to: for a part of a numbered set named after its archive
    // ("a.7z.003"), the set's first present part; otherwise `url` itself.
    static Url archiveFileFor(const Url &url, const FolderLister &listFolder = listFolderNames);
    // An empty list becomes "/dev/null", so that a source always has a file.
    ArchiveSource(std::vector<Url> urls, std::optional<VolumeSet> volumeSet);

    const Url &primaryURL() const { return urls.front(); }
    std::string fileName() const { return primaryURL().lastPathComponent(); }

    // The format from the primary file's name and leading bytes; the name alone when the file cannot be read.
    std::optional<ArchiveFormat> detectFormat() const;
    // The format from the primary file's name alone: nothing of the file is read.
    std::optional<ArchiveFormat> formatByName() const;

    // The bytes of its files together; a file that cannot be measured counts as none.
    std::int64_t fileBytes() const;

    // Throws `unsupportedFormat` when the primary file is a regular file without a byte: readers take it for an
    // archive without entries, so a failed download would list, test and extract as a healthy one.
    void requireContent() const;

    static std::vector<std::string> listFolderNames(const std::filesystem::path &folder);

    bool operator==(const ArchiveSource &) const = default;
};

} // namespace kestro
