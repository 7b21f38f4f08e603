#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::stagingwalk {

// What the caller makes of one item it meets in a staging folder.
enum class Verdict {
    keep,
    // Removed, and counted: it stood otherwise than it should.
    remove,
    // Removed without being counted: a stand-in a helper had to leave where it may not place the real item.
    removeUncounted,
};

// Told of each item: the open folder holding it, its name, its path from the root (its name last) and its status,
// read without following a link.
using Judge = std::function<Verdict(int folder, const std::string &name, const std::vector<std::string> &path,
                                    const struct stat &status)>;

// Judges every item below `root` (its `marker` at the top left alone), removes each one not kept and goes on into
// every folder kept, only through descriptors opened relative to their folders without following a link. Returns
// how many removed items count; throws `std::system_error` when one cannot be removed or a folder not read.
std::int64_t hold(const std::filesystem::path &root, std::string_view marker, const Judge &judge);

} // namespace kestro::stagingwalk
