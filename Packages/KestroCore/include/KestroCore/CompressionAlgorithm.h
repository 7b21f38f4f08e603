#pragma once

#include "KestroCore/ArchiveFormat.h"
#include "KestroSupport/Json.h"

#include <string_view>
#include <vector>

namespace kestro {

// A compression method of the expert settings of a create job.
enum class CompressionAlgorithm { deflate, deflate64, lzma, lzma2, bzip2, ppmd };

template <> struct EnumNames<CompressionAlgorithm> {
    static constexpr std::array<std::pair<CompressionAlgorithm, std::string_view>, 6> names{{
        {CompressionAlgorithm::deflate, "deflate"},
        {CompressionAlgorithm::deflate64, "deflate64"},
        {CompressionAlgorithm::lzma, "lzma"},
        {CompressionAlgorithm::lzma2, "lzma2"},
        {CompressionAlgorithm::bzip2, "bzip2"},
        {CompressionAlgorithm::ppmd, "ppmd"},
    }};
};

// The method picker's label; not localised.
std::string_view displayName(CompressionAlgorithm algorithm);
// The method name of the 7zz tool's method switch.
std::string_view sevenZipName(CompressionAlgorithm algorithm);
// The largest word size (fast bytes) the method accepts.
int maximumWordSize(CompressionAlgorithm algorithm);
// Whether archives made with the method open in most other archive programs.
bool isWidelyCompatible(CompressionAlgorithm algorithm);

// The methods offered for a format, in picker order; empty for formats without expert settings.
std::vector<CompressionAlgorithm> availableAlgorithms(ArchiveFormat format);

} // namespace kestro
