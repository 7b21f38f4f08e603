/*
 * Feeds made-up system values to the hardware sampling tests. A test sets the public fields first,
 * then passes the probe to the code under test, which reads them back through the const overrides.
 */
#pragma once

#include "Performance/SystemProbe.h"

#include <map>

namespace kestro {

// Serves fixed file contents and counts; a path it does not hold cannot be read.
struct FakeSystemProbe : SystemProbe {
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<std::string>> folders;
    std::int64_t processors = 1;
    std::int64_t memoryBytes = 0;
    std::int64_t ticksPerSecond = 100;

    std::optional<std::string> readFile(const std::string &path) const override {
        const auto found = files.find(path);
        // A missing path gives nullopt, which differs from a file that is present but has no text.
        return found == files.end() ? std::nullopt : std::optional(found->second);
    }
    std::vector<std::string> folderNames(const std::string &path) const override {
        const auto found = folders.find(path);
        // Unlike readFile, an unknown folder looks the same as an empty one.
        return found == folders.end() ? std::vector<std::string>{} : found->second;
    }
    std::int64_t onlineProcessors() const override { return processors; }
    std::int64_t physicalMemoryBytes() const override { return memoryBytes; }
    std::int64_t clockTicksPerSecond() const override { return ticksPerSecond; }
};

} // namespace kestro
