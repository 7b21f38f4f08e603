#include "Libarchive/SourceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kestro {

SourceFile::SourceFile(const std::string &path) : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor_ < 0) {
        throw std::filesystem::filesystem_error("cannot open source file", path,
                                                std::error_code(errno, std::generic_category()));
    }
}

SourceFile::~SourceFile() { ::close(descriptor_); }

std::size_t SourceFile::read(std::span<std::byte> buffer, std::error_code &error) {
    error.clear();
    for (;;) {
        const ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            error.assign(errno, std::generic_category());
            return 0;
        }
    }
}

} // namespace kestro
