#pragma once

#include <string>
#include <vector>

#include "KestroCore/FinderAction.h"
#include "KestroSupport/Url.h"

namespace kestro {

// One entry of the file manager's context menu: the action, its final localised title and the files it acts on.
struct FinderMenuItem {
    FinderAction action;
    std::string title;
    std::vector<Url> urls;

    bool operator==(const FinderMenuItem &) const = default;
};

} // namespace kestro
