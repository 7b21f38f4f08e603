#pragma once

#include "KestroEngine/StagingLedger.h"

namespace kestro::trashentry {

// Ends an item's way into a Trash that an ended run left midway. When what was to arrive stands at its name in the
// Trash, the item is in: what is left at its origin (a second name, or the origin of a copy, perhaps half removed)
// goes, and the info file stays. Otherwise the info file goes, whole or begun, and the item stays where it is, for
// its replace to send it again; an info file with another text is not the run's own and stays. Always settled.
bool settleInterrupted(const StagingLedger::Trashing &trashing);

} // namespace kestro::trashentry
