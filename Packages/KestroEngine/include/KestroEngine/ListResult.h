#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/EngineID.h"
#include "KestroCore/EntryTree.h"
#include "KestroCore/NameEncoding.h"
#include "KestroEngine/ArchiveFileIdentity.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/EncodingDetector.h"

namespace kestro {

// One listing of an archive: its entries, the code page their names were read in and the backend that read them.
struct ListResult {
    ArchiveSource source;
    // Detected from the file's name and leading bytes, whichever backend listed; absent when unrecognised.
    std::optional<ArchiveFormat> format;
    // The listing backend's own name of the format.
    std::string engineFormatName;
    EntryTree tree;
    NameEncoding encoding = NameEncoding::utf8;
    EncodingDetector::Verdict encodingVerdict;
    bool hasEncryptedEntries = false;
    EngineID engine = EngineID::libarchive;
    // Whether the reader passed over damage to list the entries it shows: some of the archive's may be missing.
    bool steppedOverDamage = false;
    // The archive's first file as it was listed, when it did not change while it was: a job by this listing reads
    // the file only while it is still that one. None when unknown.
    std::optional<ArchiveFileIdentity> file{};
    // Each entry that names a file an earlier entry names too, by index: the index of the file's first name. Only
    // the 7-Zip tool's listing tells them (a WIM's hard links), for the tool's extraction to leave them to the engine.
    std::map<std::int64_t, std::int64_t> hardLinks{};

    // Whether the listing knows the file it was made of and the file at its place is no longer that one.
    bool fileChanged() const;

    // Formats whose entries cannot be read without decoding everything before them.
    bool isSolid() const;

    // The same listing with its names read in another code page from the bytes each entry keeps; names that are
    // valid UTF-8 stay UTF-8. A 7zz listing has only decoded names and comes back unchanged; otherwise only `tree`
    // and `encoding` change.
    ListResult redecoded(NameEncoding newEncoding) const;
};

// One listing shared, never copied, by a window and the jobs it starts; it is never changed once made.
using SharedListing = std::shared_ptr<const ListResult>;

} // namespace kestro
