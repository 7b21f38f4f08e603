#pragma once

#include <memory>

#include "KestroSupport/Url.h"

namespace kestro {

// The throw-away container of a test-host or snapshot run: a new folder "kestro-testhost-<UUID>" in the temporary
// folder, made for this user only, and removed with everything in it when the object goes.
class PrivateContainer {
public:
    // None when no folder could be made.
    static std::unique_ptr<PrivateContainer> make();

    PrivateContainer(const PrivateContainer &) = delete;
    PrivateContainer &operator=(const PrivateContainer &) = delete;
    ~PrivateContainer();

    const Url &url() const { return url_; }

private:
    explicit PrivateContainer(Url url) : url_(std::move(url)) {}
    Url url_;
};

} // namespace kestro
