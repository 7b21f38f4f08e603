#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "KestroCore/EntryPath.h"
#include "KestroCore/NameEncoding.h"
#include "KestroSupport/Date.h"

namespace kestro {

// One stored member of an archive as a backend listed it. Sizes are what the archive declares, so they may be
// forged; nothing computed from them may overflow.
struct ArchiveEntry {
    // The position in the listing as the backend numbered it; also the entry's identity.
    std::int64_t index = 0;
    EntryPath path{};
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::int64_t size = 0;
    std::optional<std::int64_t> compressedSize{};
    std::optional<Date> modifiedAt{};
    std::optional<std::uint32_t> crc32{};
    bool isEncrypted = false;
    // Unix mode bits.
    std::optional<std::uint16_t> permissions{};
    // What a symbolic link points to, as stored; none when the listing does not tell (a zip's central directory
    // keeps it in the entry's data).
    std::optional<std::string> linkTarget{};
    // A sparse entry's bytes of data, at most its size: the rest of it is holes, which take no room on disk. None
    // when all of its size is data.
    std::optional<std::int64_t> dataSize{};

    std::int64_t id() const { return index; }
    // The last path component, or "" when there is none.
    std::string name() const { return path.name(); }
    // The packed size as a percentage of the unpacked one, rounded half away from zero and not clamped at 100; none
    // without a packed size or when the size is not positive.
    std::optional<std::int64_t> compressionPercent() const;
    // The same entry with its name decoded again from the same bytes.
    ArchiveEntry redecoded(NameEncoding encoding) const;

    bool operator==(const ArchiveEntry &) const = default;
};

// Optional fields are written only when present and may be absent when read.
void to_json(nlohmann::json &json, const ArchiveEntry &entry);
void from_json(const nlohmann::json &json, ArchiveEntry &entry);

} // namespace kestro

template <> struct std::hash<kestro::ArchiveEntry> {
    std::size_t operator()(const kestro::ArchiveEntry &entry) const noexcept;
};
