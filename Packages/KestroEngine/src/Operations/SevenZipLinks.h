#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveEntry.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/Staging.h"

namespace kestro {

// The links of an extraction through the 7-Zip tool, which the confined tool may not make: the engine makes them in
// the staging folder, each at the place its path gives it, holding the target that the listing gives or else the
// entry's data as the tool decodes it. The audit then judges them where they finally stand, as any link. A hard
// link is a copy of what the tool wrote under the file's first name.
struct SevenZipLinks {
    SevenZipLinks() = delete;

    // Makes the listed links `links` (safe paths only). A link whose target cannot be had fails under its name;
    // the tool's error that ends the whole job is thrown, and `damaged` when the tool hands back other data than
    // the listing's sizes.
    static void make(const std::vector<const ArchiveEntry *> &links, const ArchiveSource &source,
                     const std::optional<std::string> &password, SevenZipDriver &driver, const Staging &staging,
                     JobResult &result);

    // A later name of a file, whose first name the tool writes.
    struct HardLink {
        const ArchiveEntry *entry;
        const ArchiveEntry *first;
    };

    // Gives each of `hardLinks` (safe paths only) a copy of the file that its first name holds in staging, once
    // that file is held to the listing: only a regular file of one name that the tool left there is copied. A
    // name that nothing is copied to is left missing.
    static void copyHardLinks(const std::vector<HardLink> &hardLinks, const Staging &staging, JobResult &result);
};

} // namespace kestro
