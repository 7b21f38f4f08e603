#include "Services/Jobs/JobQueue.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "Base/Concurrency/MainThread.h"
#include "KestroSupport/Log.h"

namespace kestro {

// Holds a plain pointer: the awaiting frame keeps the ending alive, and g++ 12 may destroy an awaiter temporary
// twice, which a shared pointer inside would not survive.
struct JobQueue::EndingAwaiter {
    Ending *ending;
    bool await_ready() const noexcept { return ending->result.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { ending->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

namespace {

// The job's thread: the work runs with the job's context bound; whatever it ends with is returned, never thrown.
JobQueue::Result runWork(const JobQueue::Work &work, JobControl &control, const std::stop_token &stopToken) {
    if (stopToken.stop_requested()) {
        return ArchiveError::cancelled();
    }
    const JobControl::Scope scope({&control, stopToken});
    try {
        return work();
    } catch (const ArchiveError &error) {
        return error;
    } catch (const JobCancelled &) {
        return ArchiveError::cancelled();
    } catch (...) {
        // Work may throw only ArchiveError; anything else is a fault, and the job counts as cancelled.
        Log::job().fault("Job work ended with an unexpected exception");
        return ArchiveError::cancelled();
    }
}

} // namespace

JobQueue::JobQueue(int concurrencyLimit, QObject *parent)
    : QObject(parent), concurrencyLimit_(std::max(1, concurrencyLimit)) {}

JobQueue::~JobQueue() {
    for (auto &[id, job] : jobs_) {
        job.stop.request_stop();
        job.control->resume();
    }
    for (auto &[id, job] : jobs_) {
        if (job.thread.joinable()) {
            job.thread.join();
        }
        if (job.ending->result) {
            continue;
        }
        job.ending->result = ArchiveError::cancelled();
        // The queue is going away: the callers resume later from the event loop and read only their shared ending.
        for (const auto waiter : std::exchange(job.ending->waiters, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }
}

void JobQueue::reserve(const Uuid &id, std::string name) {
    KESTRO_ASSERT_MAIN_THREAD();
    forgetEnded(id);
    if (jobs_.contains(id)) {
        Log::job().fault("Job id reserved twice");
        return;
    }
    jobs_.try_emplace(id, Record{id, std::move(name), Record::State(Record::State::Case::queued)}, Work{});
    order_.push_back(id);
    reserved_.insert(id);
}

Uuid JobQueue::submit(const Uuid &id, std::string name, Work work) {
    KESTRO_ASSERT_MAIN_THREAD();
    forgetEnded(id);
    if (reserved_.erase(id) > 0) {
        jobs_.at(id).work = std::move(work);
    } else if (jobs_.contains(id)) {
        Log::job().fault("Job id submitted twice");
        return id;
    } else {
        jobs_.try_emplace(id, Record{id, std::move(name), Record::State(Record::State::Case::queued)}, std::move(work));
        order_.push_back(id);
    }
    Job &job = jobs_.at(id);
    pending_.push_back(id);
    // What was asked while the job was reserved.
    if (job.stop.stop_requested()) {
        cancel(id);
        return id;
    }
    if (job.record.state.kind() == Record::State::Case::paused) {
        pausedPending_.insert(id);
    }
    admitWaiting();
    return id;
}

QCoro::Task<JobQueue::Result> JobQueue::result(Uuid id) {
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) {
        co_return Result(ArchiveError::notFound(id.text()));
    }
    const auto ending = found->second.ending;
    co_await EndingAwaiter{ending.get()};
    co_return *ending->result;
}

void JobQueue::pause(const Uuid &id) {
    KESTRO_ASSERT_MAIN_THREAD();
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) {
        return;
    }
    Job &job = found->second;
    const auto state = job.record.state.kind();
    if (state != Record::State::Case::queued && state != Record::State::Case::running) {
        return;
    }
    job.control->pause();
    // A reserved job joins the paused pending ones when it is submitted.
    if (std::ranges::find(pending_, id) != pending_.end()) {
        pausedPending_.insert(id);
    }
    job.record.state = Record::State(Record::State::Case::paused);
    admitWaiting();
}

void JobQueue::resume(const Uuid &id) {
    KESTRO_ASSERT_MAIN_THREAD();
    const auto found = jobs_.find(id);
    if (found == jobs_.end() || found->second.record.state.kind() != Record::State::Case::paused) {
        return;
    }
    Job &job = found->second;
    job.control->resume();
    if (reserved_.contains(id)) {
        job.record.state = Record::State(Record::State::Case::queued);
    } else if (std::ranges::find(pending_, id) != pending_.end()) {
        pausedPending_.erase(id);
        job.record.state = Record::State(Record::State::Case::queued);
        admitWaiting();
    } else {
        job.record.state = Record::State(Record::State::Case::running);
    }
}

void JobQueue::cancel(const Uuid &id) {
    KESTRO_ASSERT_MAIN_THREAD();
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) {
        return;
    }
    Job &job = found->second;
    // Stopped before it is resumed, so a paused job leaves its checkpoint cancelled instead of running on.
    job.stop.request_stop();
    job.control->resume();
    pausedPending_.erase(id);
    // A running job ends at its next checkpoint; a reserved one is cancelled as it is submitted.
    if (std::ranges::find(pending_, id) == pending_.end()) {
        return;
    }
    // A waiting job is started beyond the limit so that its own thread records the cancellation at once.
    erasePending(id);
    ++running_;
    start(job);
    admitWaiting();
}

void JobQueue::cancelAll() {
    KESTRO_ASSERT_MAIN_THREAD();
    const auto ids = order_;
    for (const auto &id : ids) {
        if (!jobs_.at(id).ending->result) {
            cancel(id);
        }
    }
}

void JobQueue::setConcurrencyLimit(int limit) {
    KESTRO_ASSERT_MAIN_THREAD();
    concurrencyLimit_ = std::max(1, limit);
    admitWaiting();
}

std::optional<JobQueue::Record> JobQueue::record(const Uuid &id) const {
    const auto found = jobs_.find(id);
    return found == jobs_.end() ? std::nullopt : std::optional<Record>(found->second.record);
}

std::vector<Uuid> JobQueue::unendedJobs() const {
    std::vector<Uuid> unended;
    std::ranges::copy_if(order_, std::back_inserter(unended),
                         [&](const Uuid &id) { return !jobs_.at(id).ending->result.has_value(); });
    return unended;
}

bool JobQueue::isWaiting(const Uuid &id) const {
    return reserved_.contains(id) || std::ranges::find(pending_, id) != pending_.end();
}

void JobQueue::admitWaiting() {
    while (running_ < concurrencyLimit_) {
        const auto next = std::ranges::find_if(pending_, [&](const Uuid &id) { return !pausedPending_.contains(id); });
        if (next == pending_.end()) {
            return;
        }
        const Uuid id = *next;
        erasePending(id);
        ++running_;
        start(jobs_.at(id));
        Q_EMIT jobStarted(id);
    }
}

void JobQueue::start(Job &job) {
    job.record.state =
        Record::State(job.control->isPaused() ? Record::State::Case::paused : Record::State::Case::running);
    job.thread = std::thread([this, id = job.record.id, work = std::move(job.work), control = job.control,
                              stopToken = job.stop.get_token()]() mutable {
        auto result = runWork(work, *control, stopToken);
        // The closure's captures may hold large values; they go with the job's thread, not the main thread.
        work = nullptr;
        QMetaObject::invokeMethod(
            this, [this, id, result = std::move(result)]() mutable { workEnded(id, std::move(result)); },
            Qt::QueuedConnection);
    });
}

void JobQueue::workEnded(const Uuid &id, Result result) {
    Job &job = jobs_.at(id);
    job.thread.join();
    if (result.outcome() != nullptr) {
        job.record.state = Record::State(Record::State::Case::finished);
    } else if (*result.error() == ArchiveError::cancelled()) {
        job.record.state = Record::State(Record::State::Case::cancelled);
    } else {
        job.record.state = Record::State::failed(*result.error());
    }
    // The slot goes back in a later step, so a caller can take the outcome before the next job is admitted.
    QMetaObject::invokeMethod(
        this, [this] { releaseSlot(); }, Qt::QueuedConnection);
    const auto ending = job.ending;
    ending->result = std::move(result);
    for (const auto waiter : std::exchange(ending->waiters, {})) {
        waiter.resume();
    }
    Q_EMIT jobEnded(id);
}

void JobQueue::releaseSlot() {
    running_ = std::max(0, running_ - 1);
    admitWaiting();
}

void JobQueue::forgetEnded(const Uuid &id) {
    const auto found = jobs_.find(id);
    // Its thread was joined when its work ended, and its callers took the outcome.
    if (found != jobs_.end() && found->second.ending->result) {
        jobs_.erase(found);
        std::erase(order_, id);
    }
}

void JobQueue::erasePending(const Uuid &id) {
    std::erase(pending_, id);
}

} // namespace kestro
