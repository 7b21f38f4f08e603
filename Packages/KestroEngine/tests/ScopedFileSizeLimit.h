#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace kestro::testing {

// Stands in for a file system that holds no file larger than `largest` bytes: a write past it fails with EFBIG in
// this process and in the workers it starts, which inherit the limit and the ignored signal. Restores both afterwards.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::int64_t largest) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = static_cast<rlim_t>(largest);
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
    void (*previousHandler_)(int);
    rlimit previous_{};
};

} // namespace kestro::testing
