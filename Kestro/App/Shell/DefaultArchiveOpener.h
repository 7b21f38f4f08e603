#pragma once

#include <functional>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// How archives handed to the program are opened when no other opener is given: each in order, failures logged
// and the rest still opened.
std::function<void(std::vector<Url>)> defaultArchiveOpener();

} // namespace kestro
