#pragma once

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "KestroEngine/ItemIdentity.h"
#include "KestroEngine/ProcessIdentity.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

// The program's record of what its runs make outside their final places (staging folders, hidden copies, names
// claimed, items set aside while a replace runs), so that a run that ends without its cleanup (killed, crashed, the
// power gone) leaves nothing behind for good and hides nothing of the user's. One small JSON file per thing, named
// after its UUID, with the process that made it. Jobs never share a file, and each file is written whole in one
// rename.
class StagingLedger {
public:
    // A replace of one item or of a volume set: the user's items set aside under hidden names, and the new items
    // moved from staging to their places. Each item's identity is taken before the first move, so that the user's
    // item and its replacement are told apart wherever they stand (records of earlier versions have none).
    struct Replace {
        struct Aside {
            Url aside;
            Url original;
            std::optional<ItemIdentity> identity = std::nullopt;
            bool operator==(const Aside &) const = default;
        };
        struct Placement {
            Url from;
            Url to;
            std::optional<ItemIdentity> identity = std::nullopt;
            bool operator==(const Placement &) const = default;
        };
        std::vector<Aside> asides;
        std::vector<Placement> placements;
        // The replace failed and is putting the old items back: the new ones are no longer wanted.
        bool turningBack = false;
        bool operator==(const Replace &) const = default;
    };

    // An item on its way into a Trash's "files" folder under the name `trashed`, with its info file written first.
    // `arriving` is the identity that lands there: the item's own when it moves, that of its copy when the home Trash
    // takes a copy (made beside `trashed` first and moved in by a rename).
    struct Trashing {
        Url item;
        ItemIdentity itemIdentity;
        Url trashed;
        ItemIdentity arriving;
        Url infoFile;
        std::string infoText;
        bool operator==(const Trashing &) const = default;
    };

    // What a sweep did with the user's items that ended runs had set aside, for the user to be told: those put back
    // at their own names, and those kept beside their replacements under names that say so. Items that went to a
    // Trash are not listed.
    struct SweepReport {
        struct Kept {
            Url original;
            Url keptAs;
            bool operator==(const Kept &) const = default;
        };
        std::vector<Url> putBack;
        std::vector<Kept> keptBeside;
        bool isEmpty() const { return putBack.empty() && keptBeside.empty(); }
    };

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
    // Notes, before it is made, a hidden copy (file, link or folder) that a move across file systems puts beside its
    // target under a staging name; `strike` forgets it.
    void recordCopy(const Url &hidden, ProcessIdentity owner = ProcessIdentity::current()) const;
    // Notes, before anything is made there, that a move without the no-replace rename makes something of its own
    // at `target` (an empty folder claiming the name, a file copied in) while `source` still stands.
    void recordClaim(const Uuid &id, const Url &target, const Url &source,
                     ProcessIdentity owner = ProcessIdentity::current()) const;
    // Notes a replace before its first item is set aside, and again when it turns back; written whole each time.
    // Unlike the other records, a failure is returned: the caller must not hide anything without it.
    [[nodiscard]] std::error_code recordReplace(const Uuid &id, const Replace &replace,
                                                ProcessIdentity owner = ProcessIdentity::current()) const;
    // Notes, before its info file is made, an item's way into a Trash; written whole again for each name tried, and
    // struck once the item is in, with nothing left at its origin. A failure is returned: the caller sends nothing
    // to a Trash without it.
    [[nodiscard]] std::error_code recordTrashing(const Uuid &id, const Trashing &trashing,
                                                 ProcessIdentity owner = ProcessIdentity::current()) const;
    // Forgets a staging folder or hidden copy once it is gone.
    void strike(const Url &staging) const;
    // Forgets a claim, a way into a Trash or a replace once it is settled.
    void strike(const Uuid &id) const;

    // Settles what runs that no longer run have left, and forgets it: claims first (an empty folder or half-made
    // copy at a target whose source still stands is removed), then ways into a Trash (an item that arrived has what
    // is left at its origin removed; one that did not has its info file removed, so that its replace sends it
    // again), then replaces (as a whole, each item told by its recorded identity: when every new item had
    // moved in, they stay and the old ones go to the Trash, else the new ones go back to staging and every old one
    // is put back; an old item that can go neither back nor to a Trash is kept beside under a visible name, never
    // deleted; a missing set-aside item counts as out of reach while nothing of its replace stands), then hidden
    // copies (removed
    // whatever they hold, as long as they bear the staging prefix), then staging folders. A staging folder is
    // removed only when it is still one of ours: a real folder (never a link) bearing the staging prefix and its
    // marker file; it is emptied through its own descriptors, so no link inside it is followed either. Anything
    // else standing at a recorded path is left alone, but a recorded folder that never got its marker is removed
    // when it is empty. A record whose folder's parent is missing is kept (the drive may only be unmounted) until
    // it is older than `unreachableRecordDays`; a replace's record, which may still hide the user's item, is kept
    // until settled however old. Each removal is logged by the folder's file token. Runs once at a
    // time in the process. Never throws. Answers the user's items it put back or kept beside.
    SweepReport sweep() const;

    static constexpr int unreachableRecordDays = 90;

private:
    Url folder_;
};

} // namespace kestro
