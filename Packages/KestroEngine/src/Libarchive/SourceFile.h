#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <system_error>

namespace kestro {

// A file opened for reading whose descriptor is closed on every exit; an error while closing is of no interest
// to a reader and is ignored.
class SourceFile {
public:
    // Throws std::filesystem::filesystem_error naming the path when the file cannot be opened.
    explicit SourceFile(const std::string &path);
    ~SourceFile();

    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    // Reads up to `buffer.size()` bytes and returns their count, 0 at the end of the file. A failed read
    // returns 0 and sets `error`.
    std::size_t read(std::span<std::byte> buffer, std::error_code &error);

private:
    int descriptor_;
};

} // namespace kestro
