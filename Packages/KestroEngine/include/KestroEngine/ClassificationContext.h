#pragma once

#include <optional>
#include <string>

#include "KestroCore/VolumeSet.h"

namespace kestro {

// What the caller knows about a job when one of its failures is classified.
struct ClassificationContext {
    bool passwordProvided = false;
    // The archive's volume set, when it is one volume of a set.
    std::optional<VolumeSet> volumeSet{};
    // The entry being read when the failure happened is encrypted.
    bool entryIsEncrypted = false;
    // The archive's file name, named when the failure names no entry.
    std::string fileName{};

    // A failure in a set with missing volumes is blamed on the missing volumes rather than on damage.
    bool volumeSetIsIncomplete() const { return volumeSet && !volumeSet->isComplete(); }

    bool operator==(const ClassificationContext &) const = default;
};

} // namespace kestro
