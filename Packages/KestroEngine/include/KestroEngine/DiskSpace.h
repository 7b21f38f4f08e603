#pragma once

#include <cstdint>
#include <functional>

#include "KestroCore/ArchiveError.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The free-space check that every writing operation runs before it writes.
struct DiskSpace {
    DiskSpace() = delete;

    // Room kept free beyond what a job needs, on a file system of 1 GiB or more; a smaller one keeps a 32nd of its
    // size, so that a small stick takes what fits on it.
    static constexpr std::int64_t safetyMargin = 32 * 1024 * 1024;

    // Answers the available bytes at a URL; may throw `std::system_error`. Replaces the volume query in tests.
    using CapacityProvider = std::function<std::int64_t(const Url &)>;

    // The room a job found at its destination before it wrote, held against what the job meets as it writes.
    struct Room {
        Url destination;
        CapacityProvider provider;
        std::int64_t available = 0; // when the job checked, never negative
        std::int64_t margin = safetyMargin;
        std::int64_t needed = 0; // what the job expected to write when it checked

        // Throws `insufficientDiskSpace` unless `needed` bytes and the margin fit in what was available.
        void admit(std::int64_t needed) const;
        // The shortage of a destination that filled up while the job wrote, in the job's own figures: what it had
        // `written` and still needed, with the margin, against what was free when it stopped. Never both zero.
        ArchiveError filledUp(std::int64_t written, std::int64_t stillNeeded) const;
    };

    // Throws `insufficientDiskSpace` unless `required` plus the margin is available at `destination`; an unreadable
    // capacity throws the classified file error with the destination's path. The error states the two figures it
    // compares: the required bytes with the margin, and the available bytes. Answers the room found. The margin is
    // the destination's file system's (see `marginOf`), or the full one where `provider` answers for the volume.
    static Room ensure(std::int64_t required, const Url &destination, const CapacityProvider &provider = {});

    // The bytes an unprivileged user may still write on the volume of the URL's nearest existing ancestor.
    // Throws `std::system_error` when the volume cannot be queried.
    static std::int64_t available(const Url &url);

    // The margin kept on the file system of the URL's nearest existing ancestor: `safetyMargin`, or a 32nd of the
    // file system's size when that is less; the full margin when the file system cannot be queried.
    static std::int64_t marginOf(const Url &url);

    // The URL itself when something stands there, else its nearest existing ancestor (the root at the latest).
    static Url existingAncestor(const Url &url);
};

} // namespace kestro
