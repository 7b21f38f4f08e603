#include "JobBinding.h"

#include <csignal>
#include <thread>

namespace kestro::bench {

namespace {

sigset_t cancelSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

void JobBinding::blockCancelSignals() {
    const sigset_t signals = cancelSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

JobBinding::JobBinding() : scope_(JobControl::Context{&control_, stopSource_.get_token()}) {
    // Detached: it waits for a signal for as long as the process lives and touches only the stop source, whose
    // shared state outlives this binding through the copy captured here.
    std::thread([stopSource = stopSource_]() mutable {
        const sigset_t signals = cancelSignals();
        int received = 0;
        if (sigwait(&signals, &received) == 0) {
            stopSource.request_stop();
        }
    }).detach();
}

} // namespace kestro::bench
