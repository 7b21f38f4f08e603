#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KestroEngine/ArchiveWorkerSettings.h"

namespace kestro::testing {

// Counts the archive worker's starts while it lives: the worker is started through a shell that notes the start
// in `log` and then becomes the real worker.
class CountedWorkerStarts {
public:
    explicit CountedWorkerStarts(std::filesystem::path log) : log_(std::move(log)), scope_(countingSettings(log_)) {}

    int count() const {
        std::ifstream lines(log_);
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'));
    }

private:
    static ArchiveWorkerSettings countingSettings(const std::filesystem::path &log) {
        ArchiveWorkerSettings settings = ArchiveWorkerSettings::current();
        const std::string worker = settings.resolvedExecutable().string();
        settings.executable = "/bin/sh";
        std::vector<std::string> arguments{"-c", R"(echo started >> "$0" && exec "$@")", log.string(), worker};
        arguments.insert(arguments.end(), settings.arguments.begin(), settings.arguments.end());
        settings.arguments = std::move(arguments);
        return settings;
    }

    std::filesystem::path log_;
    ArchiveWorkerSettings::Scope scope_;
};

} // namespace kestro::testing
