#pragma once

#include <cstddef>

#include "KestroCore/CreateOptions.h"
#include "KestroEngine/LibarchiveWriteFormat.h"

namespace kestro::createbackend {

// Whether the 7zz tool writes the archive: every 7z, and a zip with volumes, AES-256, an advanced setting, or
// parallel files (two or more threads for two or more entries, which ZipCrypto rules out). `options.threads` is the
// effective thread count.
bool usesSevenZip(const CreateOptions &options, std::size_t entryCount);

// The libarchive form of the options' format and level. Throws `ArchiveError` (unsupportedFormat) for a format
// that libarchive does not write here.
LibarchiveWriteFormat writeFormat(const CreateOptions &options);

} // namespace kestro::createbackend
