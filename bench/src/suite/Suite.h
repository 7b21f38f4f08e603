#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kestro::bench {

// How large and how often: `scale` multiplies the corpus's file counts and sizes.
struct SuiteOptions {
    double scale = 1.0;
    int runs = 5;
    std::uint64_t seed = 20240601;
    int threads = 0; // 0: the machine's processor count
    std::filesystem::path scratch;
    std::filesystem::path jsonOutput;

    // Throws `UsageError`. Defaults: scratch "kestro-bench-scratch" in the current folder, JSON in the scratch folder.
    static SuiteOptions parse(std::span<const std::string> arguments);
};

// Generates (or reuses) the corpus, times every case, prints the table and writes the JSON. Returns the exit code.
int runSuite(const SuiteOptions &options);

} // namespace kestro::bench
