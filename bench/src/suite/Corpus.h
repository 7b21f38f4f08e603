#pragma once

#include <cstdint>
#include <filesystem>

namespace kestro::bench {

inline constexpr std::int64_t mebibyte = 1024 * 1024;

// The inputs every benchmark run works on, made once per scale and seed in a scratch folder and reused while its
// completion mark is there. At scale 1: a tree of about 15,000 files and 300 MB (text, small files, incompressible
// data, four large files), its zip, 7z, tar.gz and tar.zst made by the peers, a zip of 100,000 tiny entries and a 1 GiB
// file with its ten numbered parts.
struct Corpus {
    std::filesystem::path root;
    std::filesystem::path tree;
    std::filesystem::path treeZip;
    std::filesystem::path tree7z;
    std::filesystem::path treeTarGz;
    std::filesystem::path treeTarZst;
    std::filesystem::path tinyZip;
    std::filesystem::path bigFile;
    std::filesystem::path partsFolder;
    std::int64_t volumeBytes = 0;

    // Makes the corpus unless it is complete already. The files are generated in a child process: a measured tool
    // inherits its launcher's peak memory through posix_spawn, so the suite's own process must stay small. Throws
    // std::runtime_error when generating fails.
    static Corpus prepare(const std::filesystem::path &scratch, double scale, std::uint64_t seed, int threads);

private:
    bool isComplete() const;
    void generate(double scale, std::uint64_t seed, int threads) const;
};

} // namespace kestro::bench
