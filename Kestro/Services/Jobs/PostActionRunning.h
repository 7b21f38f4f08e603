#pragma once

#include <string>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// Performs the follow-up actions of a finished job. Used on the main thread, except `trash`, which runs on a thread
// of its own since a move into the home Trash may copy a large item.
class PostActionRunning {
public:
    virtual ~PostActionRunning() = default;

    // Shows the items in the file manager; called also with an empty list.
    virtual void reveal(const std::vector<Url> &urls) = 0;
    virtual void playSound() = 0;
    virtual void notify(const std::string &title, const std::string &body) = 0;
    // Moves the items to the Trash in order; the first failure is thrown as `std::system_error` and the items after
    // it stay where they are.
    virtual void trash(const std::vector<Url> &urls) = 0;
    virtual void quit() = 0;
};

} // namespace kestro
