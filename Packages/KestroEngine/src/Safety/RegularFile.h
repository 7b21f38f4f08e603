#pragma once

#include <string>

#include "KestroSupport/UniqueFd.h"

namespace kestro {

// Opens a file that a job reads from the user's folders, for reading. The path may have changed since it was
// inventoried: a final symbolic link is never followed (ELOOP), and anything but a regular file, such as a FIFO that
// would block the job forever or a device without end, is refused (EINVAL) without waiting on it. Throws
// `std::system_error` naming the path.
UniqueFd openRegularFile(const std::string &path);

} // namespace kestro
