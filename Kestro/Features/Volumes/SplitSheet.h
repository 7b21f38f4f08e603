#pragma once

#include <cstdint>
#include <optional>

#include <QCoro/QCoroTask>

#include "KestroEngine/SplitPlan.h"
#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// Shows the split sheet for one file (its size read from the disk, 0 when it cannot be read) and answers the plan;
// none when cancelled.
class SplitSheet {
public:
    SplitSheet() = delete;

    static QCoro::Task<std::optional<SplitPlan>> present(Url source, std::optional<std::int64_t> initialVolumeBytes,
                                                         QWidget *window);
};

} // namespace kestro
