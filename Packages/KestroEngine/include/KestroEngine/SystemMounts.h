#pragma once

#include <sys/types.h>

#include <string_view>

namespace kestro {

// Whether a file system type is one of the system's own: a tmpfs or a pseudo file system such as proc or sysfs.
// The desktop keeps no Trash on these; disk, network and FUSE file systems are never counted among them.
bool isSystemInternalType(std::string_view type);

// Whether the mounted file system with this device is one of the system's own, by its type in the mount table
// ("/proc/self/mountinfo"). A device not found there counts as not internal.
bool isSystemInternalMount(dev_t device);

} // namespace kestro
