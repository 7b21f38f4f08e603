#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KestroCore/EntrySelection.h"
#include "KestroCore/EntryTree.h"
#include "KestroCore/ExtractOptions.h"
#include "KestroCore/ExtractPlan.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Turns the user's extraction choices and an archive's listing into an `ExtractPlan`. Pure: touches no file.
namespace ExtractPlanner {

// An entry whose size is unknown is estimated at this many times its packed size.
inline constexpr std::int64_t unknownSizeMultiplier = 3;

ExtractPlan plan(const Url &archive, const EntryTree &tree, const ExtractOptions &options,
                 const EntrySelection &selection);

// The archive's name without volume suffix and without its format's extension ("photos.tar.gz" -> "photos",
// "a.part2.rar" -> "a"): the name of the folder to extract into.
std::string archiveBaseName(std::string_view fileName);

// The selection with every selected folder standing for itself and everything below it.
EntrySelection expand(const EntrySelection &selection, const EntryTree &tree);

} // namespace ExtractPlanner

// The name of the tree's only top-level item when the top level holds no file and exactly one folder.
std::optional<std::string> singleRootDirectory(const EntryTree &tree);

} // namespace kestro
