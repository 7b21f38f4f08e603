/*
 * Reads a source file straight from its descriptor, reporting a failed open as an exception that
 * carries the path and a failed read through an error code.
 */
#include "Libarchive/SourceFile.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>

#include "Safety/RegularFile.h"

namespace kestro {

namespace {

UniqueFd openSource(const std::string &path) {
    try {
        return openRegularFile(path);
    } catch (const std::system_error &error) {
        throw std::filesystem::filesystem_error("cannot open source file", path, error.code());
    }
}

} // namespace

SourceFile::SourceFile(const std::string &path) : descriptor_(openSource(path)) {}

std::size_t SourceFile::read(std::span<std::byte> buffer, std::error_code &error) {
    error.clear();
    for (;;) {
        const ssize_t count = ::read(descriptor_.get(), buffer.data(), buffer.size());
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        // A read interrupted by a signal is tried again, so callers never see EINTR as a failure.
        if (errno != EINTR) {
            error.assign(errno, std::generic_category());
            return 0;
        }
    }
}

} // namespace kestro
