#pragma once

#include <QCoro/QCoroTask>

#include "Features/Extract/ConflictAlert.h"
#include "KestroEngine/ConflictDecision.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// Asks what to do when the output of a create, split or join already exists: replace it, write under the next free
// name (shown on its button), or cancel. Never answers `skip`.
namespace OutputConflictPrompt {

QCoro::Task<ConflictDecision> decide(Url existing, QWidget *window, ConflictAlert::Show showAlert = ConflictAlert::show,
                                     const FileSystem &fileSystem = FileSystem::standard());

} // namespace OutputConflictPrompt

} // namespace kestro
