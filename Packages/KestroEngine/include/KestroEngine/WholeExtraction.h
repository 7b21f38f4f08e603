#pragma once

#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ListResult.h"

namespace kestro {

// A whole archive extracted, with the listing and the plan it was extracted by: a pass without a listing before it
// makes both from the headers it met, so that a retry of failed entries can select them as after a listing.
struct WholeExtraction {
    ListResult listing;
    ExtractPlan plan;
    JobResult result;
};

} // namespace kestro
