/*
 * Carries SIGTERM and SIGINT out of the signal handler through a pipe that the event loop watches,
 * so the callback runs as ordinary code. The pipe is shared by the whole process, and a null
 * notifier_ means it could not be made, in which case the signals keep their default effect.
 */
#include "App/Shell/TerminationSignals.h"

#include <array>
#include <csignal>
#include <utility>

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace kestro {
namespace {

// The write end is all a signal handler may touch.
std::array<int, 2> signalPipe{-1, -1};

constexpr std::array caughtSignals{SIGTERM, SIGINT};

extern "C" void forwardSignal(int signal) {
    // The signal number fits in one byte (SIGTERM is 15), and endAtOnce() raises it again from
    // there.
    const auto byte = static_cast<char>(signal);
    // Nothing to do about a full pipe: a quit is already pending then.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (::pipe2(signalPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Emptying the pipe merges signals that piled up into one call; the loop ends because the
        // read end does not block.
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        onSignal_();
    });
    deferToMainThread();
}

TerminationSignals::~TerminationSignals() {
    // The handlers go before the pipe is closed, so a late signal cannot write to a closed
    // descriptor.
    for (const int signal : caughtSignals) {
        std::signal(signal, SIG_DFL);
    }
    notifier_.reset();
    for (auto &end : signalPipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

void TerminationSignals::endAtOnce() {
    for (const int signal : caughtSignals) {
        std::signal(signal, SIG_DFL);
    }
    char caught = 0;
    // The default actions are back by now, so raising the waiting signal ends the process.
    if (::read(signalPipe[0], &caught, 1) == 1) {
        std::raise(caught);
    }
}

void TerminationSignals::deferToMainThread() {
    if (notifier_ == nullptr) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = &forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : caughtSignals) {
        sigaction(signal, &action, nullptr);
    }
}

} // namespace kestro
