/*
 * Answers questions about a finished listing and makes copies of it with the names read in another
 * code page, without listing the archive again.
 */
#include "KestroEngine/ListResult.h"

#include <algorithm>
#include <array>

namespace kestro {

bool ListResult::fileChanged() const {
    return file && ArchiveFileIdentity::of(source.primaryURL().path()) != file;
}

bool ListResult::isSolid() const {
    using enum ArchiveFormat;
    static constexpr std::array solidFormats{tar, tarGzip, tarBzip2, tarXz, tarZstd, gzip,
                                             bzip2, xz, zstd, rar, rar5, sevenZip};
    return format && std::ranges::find(solidFormats, *format) != solidFormats.end();
}

ListResult ListResult::redecoded(NameEncoding newEncoding) const {
    // The tool's names were decoded before they got here, so another code page changes nothing.
    if (engine == EngineID::sevenZip) {
        return *this;
    }
    std::vector<ArchiveEntry> entries = tree.entries();
    for (auto &entry : entries) {
        // Names that are valid UTF-8 stay as they are; only the others depend on the code page.
        if (!entry.path.isValidUTF8()) {
            entry.path = entry.path.redecoded(newEncoding);
        }
    }
    ListResult copy = *this;
    copy.tree = EntryTree(std::move(entries));
    copy.encoding = newEncoding;
    return copy;
}

} // namespace kestro
