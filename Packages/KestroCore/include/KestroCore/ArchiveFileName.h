#pragma once

#include <string_view>

namespace kestro {

// Whether a file opens as an archive by its name: an archive's own name, or any part of a numbered set that carries
// the archive's name before the number ("Photos.7z.001", "Photos.zip.002", "Photos.part3.rar"), which opens its
// whole set. The pieces of a split plain file ("notes.001") are joined, not opened.
bool opensAsArchive(std::string_view fileName);

} // namespace kestro
