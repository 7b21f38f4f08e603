#pragma once

#include <string>

#include "KestroEngine/StagingLedger.h"

namespace kestro {

// What the user is told of a start's sweep that put back or kept beside items ended runs had set aside: one line for
// each item, by its path, as a job's report names them.
std::string sweepNotice(const StagingLedger::SweepReport &report);

} // namespace kestro
