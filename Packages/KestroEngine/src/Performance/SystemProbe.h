#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// Every read of the running system that machine sampling makes: the kernel's text files under /proc and /sys and
// a few sysconf values. Each operation does the real read; tests derive a fake that serves fixed contents.
class SystemProbe {
public:
    virtual ~SystemProbe() = default;

    static const SystemProbe &standard();

    // The whole file; none when it cannot be read.
    virtual std::optional<std::string> readFile(const std::string &path) const;
    // The names in a folder; empty when it cannot be read.
    virtual std::vector<std::string> folderNames(const std::string &path) const;

    virtual std::int64_t onlineProcessors() const;
    virtual std::int64_t physicalMemoryBytes() const;
    // The unit of the processor times in /proc.
    virtual std::int64_t clockTicksPerSecond() const;
};

} // namespace kestro
