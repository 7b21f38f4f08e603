#pragma once

#include <string>
#include <vector>

#include "KestroCore/FinderAction.h"
#include "KestroSupport/Url.h"

namespace kestro {

// One entry of the menu handed to the file manager. It carries what a click on it dispatches, so a click runs what
// the item showed even when the host has built other menus since.
struct HostMenuItem {
    std::string title;
    FinderAction action;
    std::vector<Url> urls;
    // The item's place in its menu, from 1.
    int tag = 0;

    bool operator==(const HostMenuItem &) const = default;
};

} // namespace kestro
