/*
 * Compares two items by kind and then by content: files by size and bytes, links by their text,
 * folders by their names and then item by item. Anything that cannot be read counts as a
 * difference, so true means that the whole comparison succeeded. Permissions, owners and dates
 * play no part.
 */
#include "SameContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <system_error>

#include "KestroSupport/UniqueFd.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

// A read may deliver less than asked, so it is repeated until `size` bytes are in; a file that
// ends earlier gives false.
bool readFully(int file, char *buffer, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t count = ::read(file, buffer + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool sameBytes(const fs::path &original, const fs::path &copy, off_t size) {
    const UniqueFd first(::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const UniqueFd second(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!first.isOpen() || !second.isOpen()) {
        return false;
    }
    std::array<char, 1 << 16> firstBuffer{};
    std::array<char, 1 << 16> secondBuffer{};
    // A file of 150,000 bytes is compared in chunks of 65,536, 65,536 and 18,928; empty files are
    // equal once both have opened.
    for (off_t left = size; left > 0;) {
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(left, firstBuffer.size()));
        if (!readFully(first.get(), firstBuffer.data(), chunk) ||
            !readFully(second.get(), secondBuffer.data(), chunk) ||
            !std::equal(firstBuffer.begin(), firstBuffer.begin() + static_cast<std::ptrdiff_t>(chunk),
                        secondBuffer.begin())) {
            return false;
        }
        left -= static_cast<off_t>(chunk);
    }
    return true;
}

// The set sorts the names, so the order in which a folder lists them does not matter. After an
// error it may be incomplete, so the caller must check `error` before using it.
std::set<std::string> namesIn(const fs::path &folder, std::error_code &error) {
    std::set<std::string> names;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        names.insert(item->path().filename().string());
    }
    return names;
}

} // namespace

bool haveSameContents(const fs::path &original, const fs::path &copy) {
    struct stat first {};
    struct stat second {};
    if (::lstat(original.c_str(), &first) != 0 || ::lstat(copy.c_str(), &second) != 0 ||
        (first.st_mode & S_IFMT) != (second.st_mode & S_IFMT)) {
        return false;
    }
    if (S_ISREG(first.st_mode)) {
        return first.st_size == second.st_size && sameBytes(original, copy, first.st_size);
    }
    std::error_code firstError;
    std::error_code secondError;
    // Testing the first item is enough, as both are of one kind here. The links are not followed:
    // "a" and "./a" differ.
    if (S_ISLNK(first.st_mode)) {
        return fs::read_symlink(original, firstError) == fs::read_symlink(copy, secondError) && !firstError &&
               !secondError;
    }
    // Pipes, sockets and devices have no contents to compare and never count as the same.
    if (!S_ISDIR(first.st_mode)) {
        return false;
    }
    const auto names = namesIn(original, firstError);
    // The names are compared before any item is opened, so a missing or extra one settles it
    // early. `secondError` is tested last because the call before it sets it.
    if (firstError || names != namesIn(copy, secondError) || secondError) {
        return false;
    }
    return std::ranges::all_of(names,
                               [&](const std::string &name) { return haveSameContents(original / name, copy / name); });
}

} // namespace kestro
