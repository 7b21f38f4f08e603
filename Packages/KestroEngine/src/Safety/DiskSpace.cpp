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

std::int64_t withMargin(std::int64_t bytes) {
    const std::int64_t counted = std::max<std::int64_t>(bytes, 0);
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    return counted > largest - DiskSpace::safetyMargin ? largest : counted + DiskSpace::safetyMargin;
}

std::int64_t capacityOf(const Url &destination, const DiskSpace::CapacityProvider &provider) {
    return provider ? provider(destination) : DiskSpace::available(destination);
}

} // namespace

void DiskSpace::Room::admit(std::int64_t needed) const {
    if (available < safetyMargin || std::max<std::int64_t>(needed, 0) > available - safetyMargin) {
        throw ArchiveError::insufficientDiskSpace(withMargin(needed), available);
    }
}

ArchiveError DiskSpace::Room::filledUp() const {
    std::int64_t left = 0;
    try {
        left = capacityOf(destination, provider);
    } catch (const std::system_error &) { // the volume went away with the room: all of it counts as used
    }
    return ArchiveError::insufficientDiskSpace(withMargin(available - std::clamp<std::int64_t>(left, 0, available)),
                                               available);
}

DiskSpace::Room DiskSpace::ensure(std::int64_t required, const Url &destination, const CapacityProvider &provider) {
    std::int64_t available = 0;
    try {
        available = capacityOf(destination, provider);
    } catch (const std::system_error &error) {
        throw ErrorClassifier::classify(error.code(), destination.path());
    }
    Room room{destination, provider, std::max<std::int64_t>(available, 0)};
    room.admit(required);
    return room;
}

std::int64_t DiskSpace::available(const Url &url) {
    struct statvfs volume {};
    const std::string path = existingAncestor(url).path();
    if (statvfs(path.c_str(), &volume) != 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t blockSize = std::max<std::uint64_t>(volume.f_frsize, 1);
    if (volume.f_bavail > largest / blockSize) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(volume.f_bavail * blockSize);
}

Url DiskSpace::existingAncestor(const Url &url) {
    Url current = url.standardized();
    std::error_code ignored;
    while (!std::filesystem::exists(std::filesystem::symlink_status(current.path(), ignored)) &&
           std::filesystem::path(current.path()).relative_path().has_relative_path()) {
        current = current.deletingLastPathComponent();
    }
    return current;
}

} // namespace kestro
