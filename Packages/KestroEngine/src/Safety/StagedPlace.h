#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "KestroCore/EntryPath.h"
#include "KestroCore/PathSafety.h"
#include "KestroSupport/Url.h"

namespace kestro::stagedplace {

// The components of an entry path below the staging folder, with the flattened root dropped; nothing left means
// the entry is the flattened root itself.
PathSafety::SanitizeResult components(PathSafety::SanitizeResult sanitized,
                                      const std::optional<std::string> &flattenedRoot);

// Where an entry goes below the staging folder: nothing when its path is refused or it is the flattened root.
std::optional<PathSafety::Components> below(const EntryPath &path, const std::optional<std::string> &flattenedRoot,
                                            const Url &stagingUrl);

// The path of a stored name that reads as UTF-8, as a listing would decode it; nothing for any other name, whose
// code page only a listing of every name can choose.
std::optional<EntryPath> utf8Path(std::span<const std::uint8_t> rawPath);

} // namespace kestro::stagedplace
