#include "KestroEngine/ListResult.h"

#include <algorithm>
#include <array>

#include "KestroEngine/LibarchiveDriver.h"

namespace kestro {

bool ListResult::isSolid() const {
    using enum ArchiveFormat;
    static constexpr std::array solidFormats{tar, tarGzip, tarBzip2, tarXz, tarZstd, gzip,
                                             bzip2, xz, zstd, rar, rar5, sevenZip};
    return format && std::ranges::find(solidFormats, *format) != solidFormats.end();
}

ListResult ListResult::redecoded(NameEncoding newEncoding) const {
    if (engine == EngineID::sevenZip) {
        return *this;
    }
    ListResult copy = *this;
    copy.tree = EntryTree(LibarchiveDriver::makeEntries(rawEntries, newEncoding));
    copy.encoding = newEncoding;
    return copy;
}

} // namespace kestro
