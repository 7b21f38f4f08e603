/*
 * Decides whether a job's bytes fit on the destination's volume while a margin stays free.
 * `ensure` measures the capacity once, through the provider if there is one and statvfs otherwise,
 * and returns the Room that admitted the job. That Room keeps the measured figures for later
 * `admit` calls, while `filledUp` measures again.
 */
#include "KestroEngine/DiskSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {

namespace {

// Saturates at the largest value instead of overflowing; a negative size counts as 0.
std::int64_t withMargin(std::int64_t bytes, std::int64_t margin) {
    const std::int64_t counted = std::max<std::int64_t>(bytes, 0);
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    return counted > largest - margin ? largest : counted + margin;
}

std::int64_t capacityOf(const Url &destination, const DiskSpace::CapacityProvider &provider) {
    return provider ? provider(destination) : DiskSpace::available(destination);
}

} // namespace

void DiskSpace::Room::admit(std::int64_t needed) const {
    // The margin is taken from the available side, so a huge `needed` cannot overflow. With 250
    // available and a margin of 100, 150 is admitted and 151 throws, reporting 251 as needed.
    if (available < margin || std::max<std::int64_t>(needed, 0) > available - margin) {
        throw ArchiveError::insufficientDiskSpace(withMargin(needed, margin), available);
    }
}

ArchiveError DiskSpace::Room::filledUp(std::int64_t written, std::int64_t stillNeeded) const {
    std::int64_t left = 0;
    try {
        left = std::max<std::int64_t>(capacityOf(destination, provider), 0);
    } catch (const std::system_error &) { // the volume went away with the room: nothing of it is left
    }
    const std::int64_t job = std::max<std::int64_t>(written, 0);
    const std::int64_t rest = std::max<std::int64_t>(stillNeeded, 0);
    return ArchiveError::insufficientDiskSpace(
        withMargin(job > std::numeric_limits<std::int64_t>::max() - rest ? job : job + rest, margin), left);
}

DiskSpace::Room DiskSpace::ensure(std::int64_t required, const Url &destination, const CapacityProvider &provider) {
    std::int64_t available = 0;
    try {
        available = capacityOf(destination, provider);
    } catch (const std::system_error &error) {
        throw ErrorClassifier::classify(error.code(), destination.path());
    }
    // A provider tells only the free bytes, not the volume's size, so the full margin applies with
    // one.
    Room room{destination, provider, std::max<std::int64_t>(available, 0),
              provider ? safetyMargin : marginOf(destination), std::max<std::int64_t>(required, 0)};
    room.admit(required);
    return room;
}

std::int64_t DiskSpace::available(const Url &url) {
    struct statvfs volume {};
    // The destination may not exist yet, so its nearest existing ancestor names the volume.
    const std::string path = existingAncestor(url).path();
    if (statvfs(path.c_str(), &volume) != 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t blockSize = std::max<std::uint64_t>(volume.f_frsize, 1);
    // Dividing first finds a product too large for the signed result before it is formed.
    if (volume.f_bavail > largest / blockSize) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(volume.f_bavail * blockSize);
}

std::int64_t DiskSpace::marginOf(const Url &url) {
    struct statvfs volume {};
    if (statvfs(existingAncestor(url).path().c_str(), &volume) != 0) {
        return safetyMargin;
    }
    const std::uint64_t blockSize = std::max<std::uint64_t>(volume.f_frsize, 1);
    const std::uint64_t share = volume.f_blocks / 32;
    // The margin is a 32nd of the volume, capped at `safetyMargin`: 262144 blocks of 4096 bytes
    // give 8192 blocks, or 32 MiB, if that is below the cap. Comparing in blocks keeps the product
    // under the cap.
    return share >= static_cast<std::uint64_t>(safetyMargin) / blockSize ? safetyMargin
                                                                         : static_cast<std::int64_t>(share * blockSize);
}

Url DiskSpace::existingAncestor(const Url &url) {
    Url current = url.standardized();
    std::error_code ignored;
    // Climbs until something exists or only the root is left: for /a/b/c with just /a present, it
    // returns /a.
    while (!std::filesystem::exists(std::filesystem::symlink_status(current.path(), ignored)) &&
           std::filesystem::path(current.path()).relative_path().has_relative_path()) {
        current = current.deletingLastPathComponent();
    }
    return current;
}

} // namespace kestro
