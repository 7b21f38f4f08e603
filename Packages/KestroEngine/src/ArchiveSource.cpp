/*
 * Turns one picked file into the ordered list of files that make up its archive, and answers
 * questions about them. The static functions match the file's name against its folder's listing to
 * find a volume set; the constructor then fixes the list. Format detection and the content check
 * look at the primary file alone, while the size is summed over the whole list.
 */
#include "KestroEngine/ArchiveSource.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/ArchiveFileName.h"

namespace kestro {

ArchiveSource::ArchiveSource(std::vector<Url> sourceUrls, std::optional<VolumeSet> set)
    : urls(std::move(sourceUrls)), volumeSet(std::move(set)) {
    if (urls.empty())
        urls.push_back(Url::fileUrl("/dev/null"));
}

ArchiveSource ArchiveSource::forFile(const Url &url, const FolderLister &listFolder) {
    const Url folder = url.deletingLastPathComponent();
    auto set = VolumeSet::detect(url.lastPathComponent(), listFolder(folder.path()));
    if (!set)
        return ArchiveSource({url}, std::nullopt);
    // The set holds bare names, so each is joined to the folder again; this must finish before the
    // set is moved away below.
    std::vector<Url> parts;
    parts.reserve(set->parts.size());
    for (const auto &part : set->parts)
        parts.push_back(folder.appendingPathComponent(part));
    return ArchiveSource(std::move(parts), std::move(set));
}

Url ArchiveSource::archiveFileFor(const Url &url, const FolderLister &listFolder) {
    const std::string name = url.lastPathComponent();
    // Both tests need only the name, so the folder is listed only for names that could belong to a
    // set.
    if (!VolumeSet::looksLikeVolume(name) || !opensAsArchive(name)) {
        return url;
    }
    return forFile(url, listFolder).primaryURL();
}

std::optional<ArchiveFormat> ArchiveSource::detectFormat() const {
    std::ifstream file(primaryURL().path(), std::ios::binary);
    if (!file)
        return formatByName();
    std::vector<std::uint8_t> header(formatHeaderBytesNeeded);
    file.read(reinterpret_cast<char *>(header.data()), static_cast<std::streamsize>(header.size()));
    // A file shorter than the header leaves zeros at the end; cutting to the count read keeps them
    // from being matched as content.
    header.resize(static_cast<std::size_t>(file.gcount()));
    return kestro::detectFormat(fileName(), std::span<const std::uint8_t>(header));
}

std::optional<ArchiveFormat> ArchiveSource::formatByName() const {
    return kestro::detectFormat(fileName(), std::nullopt);
}

std::int64_t ArchiveSource::fileBytes() const {
    std::int64_t total = 0;
    for (const auto &url : urls) {
        std::error_code error;
        const auto size = std::filesystem::file_size(url.path(), error);
        // An unreadable part, or one that would overflow the total, is skipped: sizes of 100,
        // unreadable and 50 give 150.
        if (!error && size <= static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max() - total)) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

void ArchiveSource::requireContent() const {
    std::error_code ignored;
    const std::filesystem::path path = primaryURL().path();
    // When the size cannot be read, file_size returns the largest value rather than 0, so only a
    // file known to be empty throws.
    if (std::filesystem::is_regular_file(path, ignored) && std::filesystem::file_size(path, ignored) == 0) {
        throw ArchiveError::unsupportedFormat(fileName());
    }
}

std::vector<std::string> ArchiveSource::listFolderNames(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    std::error_code error;
    // An error ends the walk with the names gathered so far; a folder that cannot be opened gives
    // an empty list.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

} // namespace kestro
