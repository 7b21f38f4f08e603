/*
 * Collects raw headers into the entry list, postponing names that are not valid UTF-8 until their
 * encoding is known. `add` fills in everything else at once and sets such names aside with their
 * positions; `finish` decodes them into place and gives the list away, so it comes last.
 */
#include "KestroEngine/EntryListBuilder.h"

#include <string_view>
#include <sys/stat.h>

#include "KestroSupport/Text.h"

namespace kestro {

void EntryListBuilder::add(const RawEntry &header) {
    ArchiveEntry &entry = entries_.emplace_back();
    entry.index = header.index;
    const std::string_view name(reinterpret_cast<const char *>(header.rawPath.data()), header.rawPath.size());
    if (text::isValidUtf8(name)) {
        entry.path = EntryPath(name);
    } else {
        // The position in the list is kept, not `header.index`, because `finish` uses it as a
        // subscript. Both vectors grow together and stay parallel.
        foreignPositions_.push_back(entries_.size() - 1);
        foreignNames_.push_back(header.rawPath);
    }
    entry.isDirectory = header.fileType == S_IFDIR;
    entry.isSymbolicLink = header.fileType == S_IFLNK;
    // An unstated size is listed as 0, the same as an empty file.
    entry.size = header.sizeIsSet ? header.size : 0;
    entry.dataSize = header.dataSize;
    entry.compressedSize = header.compressedSize;
    entry.modifiedAt = header.modifiedAt;
    entry.crc32 = header.crc32;
    entry.isEncrypted = header.isDataEncrypted || header.isMetadataEncrypted;
    entry.permissions = header.mode;
    if (entry.isSymbolicLink && header.symlinkTarget) {
        // A link target does not wait for the encoding: its invalid bytes are replaced here for
        // good.
        entry.linkTarget = text::replacingInvalidUtf8(*header.symlinkTarget);
    }
}

std::vector<ArchiveEntry> EntryListBuilder::finish(NameEncoding encoding) && {
    for (std::size_t foreign = 0; foreign < foreignNames_.size(); ++foreign) {
        entries_[foreignPositions_[foreign]].path = EntryPath(foreignNames_[foreign], encoding);
    }
    foreignPositions_ = {};
    foreignNames_ = {};
    return std::move(entries_);
}

} // namespace kestro
