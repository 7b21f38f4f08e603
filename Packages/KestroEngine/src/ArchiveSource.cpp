#include "KestroEngine/ArchiveSource.h"

#include <cstdint>
#include <fstream>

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
    std::vector<Url> parts;
    parts.reserve(set->parts.size());
    for (const auto &part : set->parts)
        parts.push_back(folder.appendingPathComponent(part));
    return ArchiveSource(std::move(parts), std::move(set));
}

std::optional<ArchiveFormat> ArchiveSource::detectFormat() const {
    std::ifstream file(primaryURL().path(), std::ios::binary);
    if (!file)
        return kestro::detectFormat(fileName(), std::nullopt);
    std::vector<std::uint8_t> header(formatHeaderBytesNeeded);
    file.read(reinterpret_cast<char *>(header.data()), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(file.gcount()));
    return kestro::detectFormat(fileName(), std::span<const std::uint8_t>(header));
}

std::vector<std::string> ArchiveSource::listFolderNames(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

} // namespace kestro
