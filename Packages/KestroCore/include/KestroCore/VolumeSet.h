#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KestroSupport/Json.h"

namespace kestro {

// The numbered volumes of one archive (or the pieces of a split file) that lie side by side in a folder, recognised
// from names alone: which parts are present, which are missing and which one to open first.
struct VolumeSet {
    // The naming scheme.
    enum class Kind {
        rarNew,      // x.part1.rar, x.part2.rar, ...
        rarOld,      // x.rar, x.r00, x.r01, ...
        sevenZip,    // x.7z.001, x.7z.002, ...
        zipSplit,    // x.z01, x.z02, ..., x.zip
        zipNumbered, // x.zip.001, x.zip.002, ...
        rawSplit,    // x.001, x.002, ... of any file
    };

    // A set whose part numbers span more than this is not reported: one stray name with an enormous number would
    // otherwise make the part lists enormous.
    static constexpr std::int64_t maximumPartCount = 10'000;

    Kind kind = Kind::rawSplit;
    // The stem as it appears in the recognised name; for sevenZip and zipNumbered it ends in ".7z" or ".zip".
    std::string baseName;
    // The present parts in part order, each in the letter case in which it exists.
    std::vector<std::string> parts;
    // The file to open.
    std::string firstPart;
    // The absent parts in part order, as the scheme names them.
    std::vector<std::string> missing;

    // The kind and the base name, lowercased ("rarnew:my archive"): the same for sets that differ only in case.
    std::string id() const;
    bool isComplete() const { return missing.empty(); }
    std::size_t volumeCount() const { return parts.size(); }

    // The set that `fileName` belongs to, given the names of the other files in its folder (`siblings` may include
    // `fileName` itself); nothing when the name follows no scheme or the names make no set.
    static std::optional<VolumeSet> detect(std::string_view fileName, const std::vector<std::string> &siblings);
    // The name of the archive that a volume belongs to ("a.part1.rar" -> "a.rar", "a.z03" -> "a.zip").
    static std::optional<std::string> archiveName(std::string_view volumeName);
    static bool looksLikeVolume(std::string_view fileName);

    // The recogniser's naming schemes (src/VolumeSetPattern.h).
    struct Match;
    struct Pattern;

    bool operator==(const VolumeSet &) const = default;
};

template <> struct EnumNames<VolumeSet::Kind> {
    static constexpr std::array<std::pair<VolumeSet::Kind, std::string_view>, 6> names{{
        {VolumeSet::Kind::rarNew, "rarNew"},
        {VolumeSet::Kind::rarOld, "rarOld"},
        {VolumeSet::Kind::sevenZip, "sevenZip"},
        {VolumeSet::Kind::zipSplit, "zipSplit"},
        {VolumeSet::Kind::zipNumbered, "zipNumbered"},
        {VolumeSet::Kind::rawSplit, "rawSplit"},
    }};
};

} // namespace kestro

template <> struct std::hash<kestro::VolumeSet> {
    std::size_t operator()(const kestro::VolumeSet &set) const noexcept;
};
