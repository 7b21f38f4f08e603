#pragma once

#include <optional>
#include <span>
#include <string>

#include "KestroCore/NameEncoding.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/SevenZipDriver.h"

namespace kestro {

// Reads an archive's table of contents. libarchive always lists first; for zip, zipx, rar, rar5, 7z and
// unrecognised archives the 7zz tool takes over when libarchive cannot read the format or a method, or fails in
// its own way. Blocking, on the job's thread; throws `ArchiveError` only.
struct ListOperation {
    ListOperation() = delete;

    // `encodingOverride` forces the code page of a libarchive listing; without it the names are scored against
    // `candidates`, in the caller's order of preference.
    static ListResult run(const ArchiveSource &source, const std::optional<std::string> &password,
                          std::optional<NameEncoding> encodingOverride, std::span<const NameEncoding> candidates,
                          SevenZipDriver &sevenZip);
};

} // namespace kestro
