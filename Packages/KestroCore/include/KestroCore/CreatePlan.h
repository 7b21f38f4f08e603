#pragma once

#include <string>
#include <vector>

#include "KestroCore/CreateOptions.h"
#include "KestroSupport/Url.h"

namespace kestro {

// A create job as the planner settled it: the inputs and options unchanged, and the archive to write.
struct CreatePlan {
    std::vector<Url> inputs;
    CreateOptions options;
    Url outputURL;

    std::string fileName() const { return outputURL.lastPathComponent(); }
    Url outputDirectory() const { return outputURL.deletingLastPathComponent(); }

    bool operator==(const CreatePlan &) const = default;
};

} // namespace kestro
