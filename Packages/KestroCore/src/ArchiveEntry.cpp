/*
 * Derives values from one archive entry, converts it to and from JSON and hashes it for unordered
 * containers. Reading and writing treat the same six fields as required and the other six as
 * optional, so a change to one side needs the same change to the other.
 */
#include "KestroCore/ArchiveEntry.h"

#include "HashCombine.h"
#include "SizeArithmetic.h"

namespace kestro {

std::optional<std::int64_t> ArchiveEntry::compressionPercent() const {
    return compressedSize ? roundedPercent(*compressedSize, size) : std::nullopt;
}

// Only the path is decoded anew; `linkTarget` and the other fields are copied as they stand, and
// the entry itself is unchanged.
ArchiveEntry ArchiveEntry::redecoded(NameEncoding encoding) const {
    ArchiveEntry copy = *this;
    copy.path = path.redecoded(encoding);
    return copy;
}

void to_json(nlohmann::json &json, const ArchiveEntry &entry) {
    json = {{"index", entry.index},
            {"path", entry.path},
            {"isDirectory", entry.isDirectory},
            {"isSymbolicLink", entry.isSymbolicLink},
            {"size", entry.size},
            {"isEncrypted", entry.isEncrypted}};
    json::writeOptional(json, "dataSize", entry.dataSize);
    json::writeOptional(json, "compressedSize", entry.compressedSize);
    json::writeOptional(json, "modifiedAt", entry.modifiedAt);
    json::writeOptional(json, "crc32", entry.crc32);
    json::writeOptional(json, "permissions", entry.permissions);
    json::writeOptional(json, "linkTarget", entry.linkTarget);
}

void from_json(const nlohmann::json &json, ArchiveEntry &entry) {
    // Designated initialisers must follow the order in which the fields are declared, which is why
    // `dataSize` comes last and not beside `size`.
    entry = ArchiveEntry{
        .index = json::readRequired<std::int64_t>(json, "index"),
        .path = json::readRequired<EntryPath>(json, "path"),
        .isDirectory = json::readRequired<bool>(json, "isDirectory"),
        .isSymbolicLink = json::readRequired<bool>(json, "isSymbolicLink"),
        .size = json::readRequired<std::int64_t>(json, "size"),
        .compressedSize = json::readOptional<std::int64_t>(json, "compressedSize"),
        .modifiedAt = json::readOptional<Date>(json, "modifiedAt"),
        .crc32 = json::readOptional<std::uint32_t>(json, "crc32"),
        .isEncrypted = json::readRequired<bool>(json, "isEncrypted"),
        .permissions = json::readOptional<std::uint16_t>(json, "permissions"),
        .linkTarget = json::readOptional<std::string>(json, "linkTarget"),
        .dataSize = json::readOptional<std::int64_t>(json, "dataSize"),
    };
}

} // namespace kestro

// Uses five fields, so entries that differ only in others, such as `modifiedAt`, share a hash and
// equality has to tell them apart.
std::size_t std::hash<kestro::ArchiveEntry>::operator()(const kestro::ArchiveEntry &entry) const noexcept {
    std::size_t seed = 0;
    kestro::hashCombine(seed, entry.index);
    kestro::hashCombine(seed, entry.path);
    kestro::hashCombine(seed, entry.size);
    // -1 keeps an unknown compressed size apart from a real size of 0; for the checksum below,
    // unknown and 0 hash alike.
    kestro::hashCombine(seed, entry.compressedSize.value_or(-1));
    kestro::hashCombine(seed, entry.crc32.value_or(0));
    return seed;
}
