#pragma once

#include "KestroCore/ConflictPolicy.h"
#include "KestroCore/ExtractDestination.h"
#include "Services/Jobs/PostActions.h"

namespace kestro {

// The extract sheet's answer, from which the caller builds the extract options.
struct ExtractSheetChoice {
    ExtractDestination destination;
    ConflictPolicy conflictPolicy = ConflictPolicy::ask;
    bool flattenSingleRoot = true;
    PostActions after;

    bool operator==(const ExtractSheetChoice &) const = default;
};

} // namespace kestro
