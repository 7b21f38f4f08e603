#pragma once

#include <memory>

#include "KestroEngine/ProcessIdentity.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The program's record of the staging folders its runs have made, so that a run that ends without its cleanup
// (killed, crashed, the power gone) leaves nothing behind for good. One small JSON file per staging folder, named
// after the folder's UUID: the folder's path and the process that made it. Jobs never share a file, and each file
// is written whole in one rename.
class StagingLedger {
public:
    // The ledger keeps its files in `folder`, which it makes when it first records.
    explicit StagingLedger(Url folder);

    // The ledger that `Staging` records into; none until the program installs one, so tools and tests that make
    // staging folders leave no records.
    static void install(std::shared_ptr<const StagingLedger> ledger);
    static std::shared_ptr<const StagingLedger> installed();

    const Url &folder() const { return folder_; }

    // Notes a staging folder before it is made. A record that cannot be written is logged: the job goes on, only
    // without the later clean-up.
    void record(const Url &staging, ProcessIdentity owner = ProcessIdentity::current()) const;
    // Notes, before it is set aside, that the user's item at `original` is about to stand under the hidden name
    // `aside` while a replace runs.
    void recordAside(const Url &aside, const Url &original, ProcessIdentity owner = ProcessIdentity::current()) const;
    // Forgets a staging folder once it is gone.
    void strike(const Url &staging) const;

    // Removes the recorded staging folders of runs that no longer run and forgets them. A folder is removed only
    // when it is still one of ours: a real folder (never a link) bearing the staging prefix and its marker file; it
    // is emptied through its own descriptors, so no link inside it is followed either. Anything else standing at a
    // recorded path is left alone, but a recorded folder that never got its marker is removed when it is empty. A
    // set-aside item is put back under its original name when that is free, and otherwise (its run had put the
    // replacement in place) goes the way of a replaced item. A record whose folder's parent is missing is kept (the
    // drive may only be unmounted) until it is older than `unreachableRecordDays`. Each removal is logged by the
    // folder's file token. Runs once at a time in the process. Never throws.
    void sweep() const;

    static constexpr int unreachableRecordDays = 90;

private:
    Url folder_;
};

} // namespace kestro
