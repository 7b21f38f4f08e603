#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KestroSupport/Url.h"

// The names the context menu proposes in its titles.
namespace kestro::finder_menu_names {

// The name, without extension, proposed for a new archive of `inputs`: a single file's name without its extension,
// a single folder's name, or the name of the folder holding the first of several inputs; "Archive" when there is
// nothing better.
std::string newArchiveBaseName(const std::vector<Url> &inputs, bool singleInputIsDirectory);

// The name of the folder an archive extracts into: the archive's name without volume suffix and without its
// format's extension ("photos.tar.gz" -> "photos", "a.part1.rar" -> "a", "movie.mkv.001" -> "movie").
std::string extractedFolderName(std::string_view archiveName);

} // namespace kestro::finder_menu_names
