/*
 * Serves the machine readings from the real system: text files and folder listings through the
 * standard library, counts and sizes through sysconf. Nothing is cached, so each call reads anew.
 */
#include "Performance/SystemProbe.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace kestro {

const SystemProbe &SystemProbe::standard() {
    static const SystemProbe probe;
    return probe;
}

std::optional<std::string> SystemProbe::readFile(const std::string &path) const {
    // Files under /proc report a size of 0, so read until the end instead of by size.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    // Only the source stream is tested: inserting an empty buffer sets the fail bit on `contents`,
    // so an empty file still gives an empty string, not none.
    if (stream.bad()) {
        return std::nullopt;
    }
    return std::move(contents).str();
}

std::vector<std::string> SystemProbe::folderNames(const std::string &path) const {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::int64_t SystemProbe::onlineProcessors() const {
    return sysconf(_SC_NPROCESSORS_ONLN);
}

std::int64_t SystemProbe::physicalMemoryBytes() const {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, which becomes 0 here; 1000 pages of 4096 bytes
    // give 4096000.
    return pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : 0;
}

std::int64_t SystemProbe::clockTicksPerSecond() const {
    return sysconf(_SC_CLK_TCK);
}

} // namespace kestro
