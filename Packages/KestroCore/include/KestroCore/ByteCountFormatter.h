#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// Byte counts as people read file sizes: decimal units (1 KB = 1000 bytes), whole numbers for bytes and KB, one
// fraction digit for MB and two from GB on, trailing zeros dropped ("Zero KB", "999 bytes", "1.5 MB", "2 GB").
class ByteCountFormatter {
public:
    ByteCountFormatter() = delete;

    static std::string fileStyle(std::int64_t byteCount);
};

} // namespace kestro
