/*
 * Holds the fixed facts about each compression method and the methods offered for each archive
 * format. The property lookups read one `facts` record, so a method's properties are set in one
 * place.
 */
#include "KestroCore/CompressionAlgorithm.h"

namespace kestro {
namespace {

struct AlgorithmFacts {
    std::string_view displayName;
    int maximumWordSize;
    bool isWidelyCompatible;
};

constexpr AlgorithmFacts facts(CompressionAlgorithm algorithm) {
    switch (algorithm) {
    case CompressionAlgorithm::deflate:
        return {"Deflate", 258, true};
    case CompressionAlgorithm::deflate64:
        return {"Deflate64", 258, false};
    case CompressionAlgorithm::lzma:
        return {"LZMA", 273, true};
    case CompressionAlgorithm::lzma2:
        return {"LZMA2", 273, true};
    case CompressionAlgorithm::bzip2:
        return {"BZip2", 900, false};
    case CompressionAlgorithm::ppmd:
        return {"PPMd", 32, false};
    }
    // Only a value outside the enumerators gets here; it yields an empty name and a word size of
    // 0.
    return {"", 0, false};
}

} // namespace

std::string_view displayName(CompressionAlgorithm algorithm) {
    return facts(algorithm).displayName;
}

// The tool spells every method exactly as the picker labels it.
std::string_view sevenZipName(CompressionAlgorithm algorithm) {
    return facts(algorithm).displayName;
}

int maximumWordSize(CompressionAlgorithm algorithm) {
    return facts(algorithm).maximumWordSize;
}

bool isWidelyCompatible(CompressionAlgorithm algorithm) {
    return facts(algorithm).isWidelyCompatible;
}

// Only ZIP and 7z have a list, and the two differ: Deflate and Deflate64 are for ZIP alone, LZMA2
// for 7z alone. Other formats get an empty vector.
std::vector<CompressionAlgorithm> availableAlgorithms(ArchiveFormat format) {
    using enum CompressionAlgorithm;
    switch (format) {
    case ArchiveFormat::zip:
        return {deflate, deflate64, lzma, bzip2, ppmd};
    case ArchiveFormat::sevenZip:
        return {lzma2, lzma, ppmd, bzip2};
    default:
        return {};
    }
}

} // namespace kestro
