#pragma once

#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// What a request from outside the program (a link that any page may open) asks a sheet to act on. Its sheet names
// every item with its full folder and the folder it writes to, and confirms only on a deliberate press of its button.
struct OutsideRequest {
    std::vector<Url> items;

    bool operator==(const OutsideRequest &) const = default;
};

} // namespace kestro
