#pragma once

#include <QCoro/QCoroTask>

#include "KestroEngine/ConflictDecision.h"
#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// Asks, through the program's alert presenter, what to do when the output of a create, split or join already
// exists: replace it, write under the next free name (shown on its button), or cancel. Never answers `skip`.
namespace OutputConflictPrompt {

QCoro::Task<ConflictDecision> decide(Url existing, QWidget *window);

} // namespace OutputConflictPrompt

} // namespace kestro
