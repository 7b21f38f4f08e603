#pragma once

#include <functional>

#include <QCoro/QCoroTask>

namespace kestro {

// Starts a detached main-thread task. The start is posted, so the task never begins inside its caller (callers may
// rely on finishing their own step first). An exception that escapes the task is logged, never lost. Safe to call
// from any thread.
void spawnOnMain(std::function<QCoro::Task<>()> makeTask);

} // namespace kestro
