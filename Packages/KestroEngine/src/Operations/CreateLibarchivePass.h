#pragma once

#include "KestroCore/CreatePlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/CreateHooks.h"
#include "KestroEngine/CreateInventory.h"
#include "KestroSupport/Url.h"

namespace kestro::createlibarchive {

// Writes the inventory's entries in order into `staged` with libarchive. A source that cannot be read, or whose
// size changed since the inventory, becomes a failure of its entry and the pass goes on; a failure of the archive
// itself, or cancellation, is thrown as `ArchiveError`. Sets `result.succeededEntries`. Progress is reported at
// most every 0.05 seconds, plus once at the end.
void write(const CreatePlan &plan, const CreateInventory &inventory, const Url &staged, const CreateHooks &hooks,
           JobResult &result);

} // namespace kestro::createlibarchive
