#pragma once

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "Features/Compress/CompressSheetFocus.h"
#include "KestroCore/CreateOptions.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/AppSettings.h"
#include "Services/Stores/IgnoreRules.h"
#include "Shared/Sheets/OutsideRequest.h"

class QWidget;

namespace kestro {

// Shows the compress sheet for the inputs, seeded from the settings and ignore rules and opened on the focus, and
// answers the options of the create job; none when cancelled. Writes neither the settings nor the rules back. A
// request from outside is spelled out on the sheet.
class CompressSheet {
public:
    CompressSheet() = delete;

    static QCoro::Task<std::optional<CreateOptions>> present(std::vector<Url> inputs, AppSettings defaults,
                                                             IgnoreRules ignoreRules,
                                                             std::optional<CompressSheetFocus> focus, QWidget *window,
                                                             std::optional<OutsideRequest> outside = std::nullopt);
};

} // namespace kestro
