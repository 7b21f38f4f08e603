#pragma once

#include <vector>

#include "KestroCore/FinderContext.h"
#include "KestroCore/FinderMenuConfig.h"
#include "KestroCore/FinderMenuItem.h"

namespace kestro {

// The program's entries of the file manager's context menu, in order, as one flat menu. Pure; any thread.
class MenuComposer {
public:
    MenuComposer() = delete;

    // Never empty: the last item always opens the settings (and acts on no files). Optional items whose action's
    // raw value the configuration hides are left out.
    static std::vector<FinderMenuItem> compose(const FinderContext &context, const FinderMenuConfig &config);
};

} // namespace kestro
