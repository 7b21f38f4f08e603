#pragma once

#include <optional>

#include <QCoro/QCoroTask>

#include "Features/Extract/ConflictAlert.h"
#include "KestroEngine/ConflictDecision.h"
#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// Asks what to do with one entry of an extraction whose target already exists. One prompt serves one extract job: an
// answer given with "apply to all" is returned for every later conflict of that job without asking again. The
// coordinator keeps the prompt alive until the job ends; it is used on the main thread only.
class ConflictPrompt {
public:
    explicit ConflictPrompt(ConflictAlert::Show showAlert = ConflictAlert::show);

    QCoro::Task<ConflictDecision> decide(Url existing, QWidget *window);

    // The answer fixed by "apply to all"; once set it never changes.
    std::optional<ConflictDecision> sticky() const { return sticky_; }

private:
    ConflictAlert::Show showAlert_;
    std::optional<ConflictDecision> sticky_;
};

} // namespace kestro
