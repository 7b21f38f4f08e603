#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CreateOptions.h"
#include "KestroCore/CreatePlan.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The pure steps before a create job touches a file: the output's URL, the default archive name, the name rules of
// the compress and join sheets and the item classifications. Reads no disk.
namespace CreatePlanner {

// Items the file manager of another platform leaves behind. A trailing "*" makes the pattern a prefix.
inline constexpr std::array<std::string_view, 8> macOSMetadataPatterns{
    ".DS_Store", "__MACOSX", "._*", ".localized", ".Spotlight-V100", ".fseventsd", ".Trashes", ".TemporaryItems",
};

// Lower-case extensions of files whose contents are already compressed.
inline constexpr std::array<std::string_view, 35> precompressedExtensions{
    "mp4", "mov", "m4v", "mkv", "avi", "mp3", "m4a", "aac",  "flac", "ogg",  "jpg", "jpeg",
    "heic", "heif", "png", "gif", "webp", "dmg", "iso", "zip", "7z",  "rar",  "gz",  "tgz",
    "bz2", "xz",  "zst", "zstd", "lz4",  "docx", "xlsx", "pptx", "jar", "apk", "ipa",
};

// The compress sheet hints that compression gains little from this share of precompressed input bytes on.
inline constexpr double precompressedHintThreshold = 0.5;

CreatePlan plan(const std::vector<Url> &inputs, const CreateOptions &options, bool singleInputIsDirectory);

// The default archive name, without extension.
std::string baseName(const std::vector<Url> &inputs, bool singleInputIsDirectory);
// The name without its last extension; with `onlyArchiveExtensions`, only when that is an archive extension.
std::string stripExtension(std::string_view name, bool onlyArchiveExtensions);
// A full archive file name for a base name typed or proposed ("Archive" when it is empty).
std::string fileName(std::string_view base, ArchiveFormat format);
// The name with its archive extension replaced by the format's; a name without one is returned unchanged.
std::string fileNameSwitchingTo(std::string_view name, ArchiveFormat format);

bool isMacOSMetadata(std::string_view name);
bool isPrecompressed(std::string_view extension);
// The share of the bytes whose extension is precompressed; 0 when there are no bytes.
double precompressedShare(const std::map<std::string, std::int64_t> &bytesByExtension);
// Whether the compress and join sheets accept the name.
bool isValidOutputFileName(std::string_view name);

} // namespace CreatePlanner

} // namespace kestro
