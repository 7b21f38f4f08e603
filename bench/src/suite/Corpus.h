#pragma once

#include <cstdint>
#include <filesystem>

namespace kestro::bench {

// The inputs every benchmark run works on, made once per scale and seed in a scratch folder and reused while its
// completion mark is there. At scale 1: a tree of about 15,000 files and 300 MB (text, small files, incompressible
// data, four large files), its zip, 7z and tar.zst made by the peers, a zip of 100,000 tiny entries and a 1 GiB
// file with its ten numbered parts.
struct Corpus {
    std::filesystem::path root;
    std::filesystem::path tree;
    std::filesystem::path treeZip;
    std::filesystem::path tree7z;
    std::filesystem::path treeTarZst;
    std::filesystem::path tinyZip;
    std::filesystem::path bigFile;
    std::filesystem::path partsFolder;
    std::int64_t volumeBytes = 0;

    // Throws std::runtime_error when a peer tool fails to make one of the archives.
    static Corpus prepare(const std::filesystem::path &scratch, double scale, std::uint64_t seed, int threads);
};

} // namespace kestro::bench
