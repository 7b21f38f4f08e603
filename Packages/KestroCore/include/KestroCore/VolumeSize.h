#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Sizes of the volumes that create and split write, and the names of split pieces. Every unit is a power of 1024,
// also where the display writes KB, MB or GB.
namespace kestro::VolumeSize {

inline constexpr std::int64_t kibibyte = 1024;
inline constexpr std::int64_t mebibyte = 1024 * kibibyte;
inline constexpr std::int64_t gibibyte = 1024 * mebibyte;

// The sizes offered in the interface, smallest first.
inline constexpr std::array<std::int64_t, 7> presets{
    10 * mebibyte, 50 * mebibyte, 100 * mebibyte, 500 * mebibyte, gibibyte, 2 * gibibyte, 4 * gibibyte,
};
inline constexpr std::int64_t defaultVolumeBytes = gibibyte;
inline constexpr std::int64_t minimumVolumeBytes = 64 * kibibyte;

// A size as the user types it: "700m", "1.5 GiB", "100kb", "64k". Nothing when the text is not a size, is below
// `minimumVolumeBytes` or does not fit a signed 64-bit count.
std::optional<std::int64_t> parse(std::string_view text);

// A size for display, to one decimal: "1.5 GB", "50 MB", "64 KB".
std::string format(std::int64_t bytes);

// The shortest exact text of a size that `parse` reads back: "1G", "700M", "100K", "100000".
std::string editableText(std::int64_t bytes);

// The number of pieces a split of `totalBytes` into volumes of `volumeBytes` makes; 1 when either is not positive.
std::int64_t partCount(std::int64_t totalBytes, std::int64_t volumeBytes);

// "movie.mkv.007": the base, a dot and the index, zero-padded to three digits or to the digits of `count`.
std::string partName(std::string_view base, std::int64_t index, std::int64_t count);

// The joined file's name for a piece's name ("movie.mkv.001" -> "movie.mkv"); nothing for other names.
std::optional<std::string> joinedName(std::string_view partName);

} // namespace kestro::VolumeSize
