/*
 * Runs one archive worker process on a background thread and hands its output to the job as a
 * queue of frames. The runner thread feeds standard output into `receive`, which cuts it into
 * frames and blocks while the queue is over its limit; the job's thread takes frames out through
 * `next`, which also watches for a cancel or a stall while it waits. Both sides share the queue,
 * the end flags and the activity descriptor under `lock_`, and signal each other through
 * `changed_`. Whoever ends the worker early does so through `stopper_`, and `runnerDone_` is set
 * last, so `ending` has a final answer only after that.
 */
#include "WorkerSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "KestroSupport/ProcessRunner.h"

namespace kestro::worker {

namespace {

using Clock = std::chrono::steady_clock;

// How far the worker may run ahead of the job: a few read blocks.
constexpr std::size_t queueLimit = 16U * 1024 * 1024;
// Bounds how long `next` sleeps before it looks again at the cancel and the stall watch, neither
// of which notifies `changed_`.
constexpr auto watchInterval = std::chrono::milliseconds(100);
// The worker is ended by its job, its watchdog or its end, never by a clock of the runner's.
constexpr std::chrono::hours noTimeout(24 * 365);
// Enough of the worker's standard error to say why it failed.
constexpr std::int64_t keptOutput = 16 * 1024;

// The value of one "name: number" line of /proc/<pid>/io.
std::int64_t counter(std::string_view text, std::string_view name) {
    // For "rchar: 4096\nwchar: 512\n" and the name "wchar: " the parse starts at "512" and stops
    // at the line break. A missing name or unreadable digits count as 0.
    const auto found = text.find(name);
    if (found == std::string_view::npos) {
        return 0;
    }
    const auto digits = text.substr(found + name.size());
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

} // namespace

WorkerSession::WorkerSession(const Request &request, const ArchiveWorkerSettings &settings, JobControl::Context job)
    : settings_(settings), job_(std::move(job)), stallWatch_(settings.stallLimit) {
    // The request is encoded and the settings copied before the thread starts, so the thread holds
    // nothing that belongs to the caller.
    runner_ = std::jthread([this, bytes = encode(request), executable = settings.resolvedExecutable(),
                            arguments = settings.arguments, environment = settings.environment] {
        runWorker(bytes, executable, arguments, environment);
    });
}

WorkerSession::~WorkerSession() {
    // The stop must come before the join: it releases a `receive` blocked on a full queue, which
    // nobody will empty any more, and reaches the process runner through the same token.
    stopper_.request_stop();
    changed_.notify_all();
    if (runner_.joinable()) {
        runner_.join();
    }
}

void WorkerSession::runWorker(std::vector<std::byte> request, std::filesystem::path executable,
                              std::vector<std::string> arguments, std::map<std::string, std::string> environment) {
    JobControl *control = job_.control;
    ProcessRunner::Lifecycle lifecycle;
    lifecycle.started = [this, control](std::int32_t pid) {
        if (control != nullptr) {
            control->registerProcess(pid);
        }
        const auto path = "/proc/" + std::to_string(pid) + "/io";
        // The job's thread reads this descriptor in `workerActivity`, so it is set under the lock.
        // If the open fails it stays negative and the activity simply never changes.
        const std::lock_guard guard(lock_);
        activityFile_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    };
    lifecycle.ended = [control](std::int32_t pid) {
        if (control != nullptr) {
            control->unregisterProcess(pid);
        }
    };
    // Built with an explicit size because the encoded request contains zero bytes.
    const std::string input(reinterpret_cast<const char *>(request.data()), request.size());
    std::optional<int> exitCode;
    std::string failure;
    try {
        const auto output = ProcessRunner::run(
            executable, arguments, "/", noTimeout, environment, input, keptOutput,
            [this](std::string_view chunk, bool isStandardOutput) {
                // Only standard output carries frames; standard error comes back with the result
                // and ends up in `failure_`.
                if (isStandardOutput) {
                    receive(chunk);
                }
            },
            lifecycle, stopper_.get_token());
        exitCode = output.exitCode;
        failure = output.stderr;
    } catch (const std::system_error &error) {
        // The exit code stays empty here, which `ending` reports as failed and `endingDetail` as
        // "not started".
        failure = std::string("cannot start the archive worker: ") + error.what();
    }
    // The result is published in one locked step, so a reader that sees `runnerDone_` also sees
    // the exit code and failure text. Closing the descriptor under the same lock keeps
    // `workerActivity` from reading a closed one.
    const std::lock_guard guard(lock_);
    runnerDone_ = true;
    exitCode_ = exitCode;
    failure_ = std::move(failure);
    if (activityFile_ >= 0) {
        ::close(activityFile_);
        activityFile_ = -1;
    }
    changed_.notify_all();
}

void WorkerSession::receive(std::string_view chunk) {
    const auto *bytes = reinterpret_cast<const std::byte *>(chunk.data());
    // Chunks end anywhere, even inside a header, so bytes are gathered here until whole frames can
    // be cut.
    pending_.insert(pending_.end(), bytes, bytes + chunk.size());
    std::size_t offset = 0;
    std::unique_lock lock(lock_);
    // A long frame takes many reads to arrive, and the worker's counters move only once it has written it whole.
    stallWatch_.bytesArrived(Clock::now());
    while (pending_.size() - offset >= frameHeaderSize) {
        const std::span<const std::byte> rest(pending_.data() + offset, pending_.size() - offset);
        const auto length = frameLength(rest);
        // Checked before waiting for the payload, so that a bad length cannot make `pending_` grow
        // towards it.
        if (length > largestFrame) {
            malformed_ = true;
            stopper_.request_stop();
            return;
        }
        if (rest.size() < frameHeaderSize + length) {
            break;
        }
        Frame frame{static_cast<FrameKind>(rest[4]),
                    std::vector<std::byte>(rest.begin() + frameHeaderSize, rest.begin() + frameHeaderSize + length)};
        offset += frameHeaderSize + length;
        // The header is counted too, so frames without payload also fill the queue. `next` must
        // subtract exactly the same sum.
        queuedBytes_ += frame.payload.size() + frameHeaderSize;
        frames_.push_back(std::move(frame));
        changed_.notify_all();
        // Backpressure: the worker blocks on its full pipe while the job catches up.
        if (!changed_.wait(lock, stopper_.get_token(), [this] { return queuedBytes_ <= queueLimit; })) {
            return;
        }
    }
    // Finished frames are dropped once, after the loop, so the incomplete tail is moved only one
    // time per chunk.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Queued frames are served before `runnerDone_` is looked at, so frames that arrived before the
// worker's end are still delivered.
std::optional<WorkerSession::Frame> WorkerSession::next() {
    std::unique_lock lock(lock_);
    bool waits = false;
    for (;;) {
        if (!frames_.empty()) {
            Frame frame = std::move(frames_.front());
            frames_.pop_front();
            queuedBytes_ -= frame.payload.size() + frameHeaderSize;
            // Wakes a `receive` that waits for room in the queue.
            changed_.notify_all();
            return frame;
        }
        if (runnerDone_) {
            return std::nullopt;
        }
        if (!waits) {
            // The job's own work since its last frame, and the worker held up by a full queue meanwhile, are no
            // stall: the watch counts from here.
            stallWatch_.jobWaits(workerActivity(), Clock::now());
            waits = true;
        }
        changed_.wait_for(lock, watchInterval);
        watch();
    }
}

// Called with `lock_` held. A frame that arrived during the wait counts as progress, so nothing is
// judged then.
void WorkerSession::watch() {
    if (runnerDone_ || !frames_.empty() || stalled_) {
        return;
    }
    // A job busy elsewhere meets its own checkpoint; one that waits here has the worker ended for it.
    if (job_.stopToken.stop_requested()) {
        stopper_.request_stop();
        return;
    }
    const bool paused = job_.control != nullptr && job_.control->isPaused();
    if (stallWatch_.hasStalled(workerActivity(), paused, Clock::now())) {
        stalled_ = true;
        stopper_.request_stop();
    }
}

std::int64_t WorkerSession::workerActivity() {
    if (activityFile_ < 0) {
        return lastActivity_;
    }
    std::array<char, 512> buffer{};
    // Reading at offset 0 each time gives fresh counters from the one open descriptor, without a
    // seek.
    const auto got = ::pread(activityFile_, buffer.data(), buffer.size() - 1, 0);
    if (got <= 0) {
        return lastActivity_;
    }
    const std::string_view text(buffer.data(), static_cast<std::size_t>(got));
    lastActivity_ = counter(text, "rchar: ") + counter(text, "wchar: ");
    return lastActivity_;
}

// The order decides when several causes apply: a stall wins over a later cancel, and both win over
// the exit status, which a worker ended early need not leave at 0. An empty exit code also
// compares unequal to 0.
WorkerSession::Ending WorkerSession::ending() const {
    const std::lock_guard guard(lock_);
    if (!runnerDone_) {
        return Ending::running;
    }
    if (stalled_) {
        return Ending::stalled;
    }
    if (job_.stopToken.stop_requested()) {
        return Ending::cancelled;
    }
    if (malformed_ || exitCode_ != 0) {
        return Ending::failed;
    }
    return Ending::finished;
}

std::string WorkerSession::endingDetail() const {
    const std::lock_guard guard(lock_);
    std::string detail = exitCode_ ? "status " + std::to_string(*exitCode_) : std::string("not started");
    if (malformed_) {
        detail += ", malformed answer";
    }
    if (!failure_.empty()) {
        // Keeps the last 400 bytes: a text of 1000 is cut from position 600, and a shorter one is
        // kept whole because the minimum stops the subtraction from wrapping.
        detail += ": " + failure_.substr(failure_.size() - std::min<std::size_t>(failure_.size(), 400));
    }
    return detail;
}

} // namespace kestro::worker
