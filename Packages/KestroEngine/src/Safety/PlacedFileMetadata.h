#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestro::placedfile {

// A file's permissions before the umask: the entry's own, never a set-id or sticky bit, and always writable by its
// owner.
mode_t permissions(std::uint16_t mode);

// The process's umask, read without setting it: umask() changes it for every thread at once.
mode_t currentUmask();

// Sets the modification date of an open file when given; a date that cannot be set is not worth losing the entry.
void setModified(int file, std::optional<std::chrono::system_clock::time_point> modifiedAt);

} // namespace kestro::placedfile
