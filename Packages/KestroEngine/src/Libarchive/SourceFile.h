#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <system_error>

#include "KestroSupport/UniqueFd.h"

namespace kestro {

// A regular file opened for reading (see `openRegularFile`) whose descriptor is closed on every exit; an error
// while closing is of no interest to a reader and is ignored.
class SourceFile {
public:
    // Throws std::filesystem::filesystem_error naming the path when the file cannot be opened or is no regular file.
    explicit SourceFile(const std::string &path);

    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    // Reads up to `buffer.size()` bytes and returns their count, 0 at the end of the file. A failed read
    // returns 0 and sets `error`.
    std::size_t read(std::span<std::byte> buffer, std::error_code &error);

private:
    UniqueFd descriptor_;
};

} // namespace kestro
