#pragma once

#include <string>

#include "KestroCore/FinderAction.h"

namespace kestro {

// One entry of the menu handed to the file manager; the host reports a click by its tag.
struct HostMenuItem {
    std::string title;
    FinderAction action;
    int tag = 0;

    bool operator==(const HostMenuItem &) const = default;
};

} // namespace kestro
