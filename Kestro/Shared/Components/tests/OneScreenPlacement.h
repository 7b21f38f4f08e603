#pragma once

#include "Shared/Components/HeadsUpPlacement.h"

namespace kestro {

// One 1920 x 1080 screen with a 40 px panel along its bottom, the pointer at its top-left corner.
inline HeadsUpPlacement oneScreenPlacement() {
    HeadsUpPlacement placement;
    placement.screens = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
    placement.primaryScreen = placement.screens.front();
    return placement;
}

} // namespace kestro
