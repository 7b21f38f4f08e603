#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KestroEngine/LibarchiveWriteFormat.h"

namespace kestro {

// How a write handle is configured for one format, in libarchive's terms: the container, the compression filter,
// the option texts (each handed to archive_write_set_options on its own, in order) and the passphrase set last.
struct WriteSettings {
    enum class Container { zip, paxRestricted };
    enum class Filter { none, gzip, bzip2, xz, zstd };

    Container container = Container::paxRestricted;
    Filter filter = Filter::none;
    std::vector<std::string> options;
    std::optional<std::string> passphrase;
};

WriteSettings writeSettings(const LibarchiveWriteFormat &format);

} // namespace kestro
