#include "KestroEngine/DiskSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {

void DiskSpace::ensure(std::int64_t required, const Url &destination, const CapacityProvider &provider) {
    std::int64_t available = 0;
    try {
        available = provider ? provider(destination) : DiskSpace::available(destination);
    } catch (const std::system_error &error) {
        throw ErrorClassifier::classify(error.code(), destination.path());
    }
    const bool fits = required <= std::numeric_limits<std::int64_t>::max() - safetyMargin &&
                      available >= required + safetyMargin;
    if (!fits) {
        throw ArchiveError::insufficientDiskSpace(required, std::max<std::int64_t>(available, 0));
    }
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
