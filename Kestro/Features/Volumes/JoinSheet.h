#pragma once

#include <optional>

#include <QCoro/QCoroTask>

#include "KestroEngine/JoinPlan.h"
#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// Scans the chosen part's volume set, shows the join sheet and answers the plan; none when cancelled.
class JoinSheet {
public:
    JoinSheet() = delete;

    static QCoro::Task<std::optional<JoinPlan>> present(Url firstPart, QWidget *window);
};

} // namespace kestro
