#pragma once

#include <optional>
#include <span>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/EncryptionMethod.h"
#include "KestroCore/EngineID.h"
#include "KestroCore/EntryTree.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/EngineOperationKind.h"

namespace kestro {

// Which backend does an archive's work first, and which one takes over when the first gives up.
class EngineRouter {
public:
    struct Decision {
        EngineID primary;
        // Absent when no second backend is tried.
        std::optional<EngineID> fallback;
        bool operator==(const Decision &) const = default;
    };

    // What the caller knows about the work. `encrypted` matters for list, extract and test only (it comes from
    // the listing); the remaining fields describe a create and matter for it only.
    struct Query {
        std::optional<ArchiveFormat> format; // absent when detection failed
        EngineOperationKind operation = EngineOperationKind::list;
        bool encrypted = false;
        EncryptionMethod encryption = EncryptionMethod::none;
        bool advanced = false;
        bool volumes = false;
        bool parallelFiles = false; // two or more encoder threads for two or more entries
    };

    EngineRouter() = delete;

    static Decision route(const Query &query);

    // Whether a classified libarchive failure hands the work to the fallback backend.
    static bool shouldRetry(const ArchiveError &after);
    // Whether libarchive's result holds entries whose method it cannot decode, which the fallback backend can.
    static bool shouldRetry(const JobResult &after);
    // What the user is told when the fallback backend failed as well after `first`: where the fallback cannot read
    // the archive at all, the first backend, which knew its format, tells why it failed, and a failure of its own
    // that it could not name is the archive's damage.
    static ArchiveError toldAfterFallback(const ArchiveError &first, const ArchiveError &fallback);
    // Whether libarchive's failures over the entries of `listed` hand the work to the fallback backend: an entry whose
    // method it cannot decode, or an encrypted entry whose password it took (a wrong one ends its pass) and whose
    // data it then failed: its decoders fail methods behind a zip's encryption that the fallback backend reads.
    static bool shouldRetry(std::span<const EntryFailure> failures, const EntryTree &listed);
};

} // namespace kestro
