#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/JobProgress.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/TestResult.h"

namespace kestro {

// Checks an archive's integrity by decoding every entry's data and discarding it. Works from a listing of the same
// source, which decides the backend: the 7zz tool tests listings it made itself and encrypted 7z, rar and rar5
// archives; libarchive tests the rest and hands zip, zipx, rar, rar5, 7z and unrecognised archives to the tool
// when it cannot decode them. Blocking, on the job's thread; throws `ArchiveError` only.
struct TestOperation {
    TestOperation() = delete;

    // Called on the job's thread after every entry (libarchive, one worker), every 50 ms (several workers) or on the
    // tool's progress (7zz).
    using ProgressCallback = std::function<void(const JobProgress &)>;

    // A zip whose entries weigh enough is shared among as many archive workers as `execution` has threads for.
    static TestResult run(const ArchiveSource &source, const ListResult &listing,
                          const std::optional<std::string> &password, const ProgressCallback &progress,
                          const ExecutionPlan &execution, SevenZipDriver &sevenZip);

    // A test that read the archive once, and the listing of the entries it met.
    struct Whole {
        ListResult listing;
        TestResult result;
    };

    // Whether `runUnlisted` may take this archive, judged by its name alone (nothing of the file is read).
    static bool testsWithoutListing(const ArchiveSource &source);

    // Tests a single archive of entries in one stream (tar, compressed or not, cpio, ar) in one read, without a
    // listing: each header is taken into the listing as it comes, with every check of a listing and of `run`.
    // Nothing when the archive needs its listing first: another format, a name that is not UTF-8 (its code page is
    // chosen from every name), or a failure that `run` hands to the 7zz tool.
    static std::optional<Whole> runUnlisted(const ArchiveSource &source, const std::optional<std::string> &password,
                                            const ProgressCallback &progress);
};

} // namespace kestro
