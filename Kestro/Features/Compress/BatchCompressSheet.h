#pragma once

#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "Features/Compress/BatchCompressChoice.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/AppSettings.h"

class QWidget;

namespace kestro {

// Shows the batch compress sheet for the inputs, its format and level seeded from the settings, and answers the
// choice; none when cancelled.
class BatchCompressSheet {
public:
    BatchCompressSheet() = delete;

    static QCoro::Task<std::optional<BatchCompressChoice>> present(std::vector<Url> inputs, AppSettings defaults,
                                                                   QWidget *window);
};

} // namespace kestro
