#pragma once

#include <functional>

namespace kestro {

// Hands a task to the host's main thread (its event loop) and returns at once, never running the task before it
// returns. Hosts without an event loop may drop the task.
using MainThreadPoster = std::function<void(std::function<void()> task)>;

} // namespace kestro
