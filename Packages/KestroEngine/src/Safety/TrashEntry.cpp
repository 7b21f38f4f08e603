/*
 * Settles one ledger record from file identities alone: what stands at the name in the Trash
 * decides whether the origin or the info file goes.
 */
#include "Safety/TrashEntry.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Log.h"
#include "Safety/TreeRemoval.h"

namespace kestro::trashentry {

namespace fs = std::filesystem;

bool settleInterrupted(const StagingLedger::Trashing &trashing) {
    const fs::path item = trashing.item.path();
    const std::string token = Log::fileToken(trashing.item);
    if (ItemIdentity::at(trashing.trashed.path()) == trashing.arriving) {
        // Another item now standing at the origin has a different identity and is left alone.
        if (ItemIdentity::at(item) == trashing.itemIdentity) {
            // Equal identities mean both names share one file, so dropping the origin's name loses
            // nothing; otherwise the Trash holds a copy.
            if (trashing.arriving == trashing.itemIdentity) {
                ::unlink(item.c_str());
            } else {
                treeremoval::removeWhole(item);
            }
            Log::file().info("Removed what was left at the origin of an item an ended run put in the Trash: " + token);
        }
        return true;
    }
    const fs::path info = trashing.infoFile.path();
    std::string text;
    // An empty info file is a prefix of any text, so it goes too.
    if (!FileSystem::standard().readFile(info, text) && trashing.infoText.starts_with(text)) {
        ::unlink(info.c_str());
        Log::file().info("Removed the info file of an item an ended run did not put in the Trash: " + token);
    }
    return true;
}

} // namespace kestro::trashentry
