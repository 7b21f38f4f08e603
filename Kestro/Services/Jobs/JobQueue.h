#pragma once

// moc cannot parse the standard library's concepts, and it needs none of these headers.
#ifndef Q_MOC_RUN
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/JobControl.h"
#include "KestroSupport/Uuid.h"
#include "Services/Jobs/JobOutcome.h"
#endif

#include <QObject>

namespace kestro {

// The one admission point of every job. Jobs start in submission order up to the concurrency limit; a waiting job
// that is paused is passed over. Each admitted job runs on a thread of its own with its `JobControl` and stop token
// bound, so the engine's checkpoints and child processes obey pause and cancel. Lives on the main thread.
class JobQueue : public QObject {
    Q_OBJECT

public:
    // Runs on the job's own thread; throws `ArchiveError` only.
    using Work = std::function<JobOutcome()>;

    struct Record {
        class State {
        public:
            enum class Case { queued, running, paused, finished, cancelled, failed };
            explicit State(Case kind = Case::queued) : case_(kind) {}
            static State failed(ArchiveError error) { return State(std::move(error)); }
            Case kind() const { return case_; }
            // Set only for a failed job.
            const std::optional<ArchiveError> &error() const { return error_; }
            bool isFinal() const { return case_ != Case::queued && case_ != Case::running && case_ != Case::paused; }
            bool operator==(const State &) const = default;

        private:
            explicit State(ArchiveError error) : case_(Case::failed), error_(std::move(error)) {}
            Case case_;
            std::optional<ArchiveError> error_;
        };

        Uuid id;
        std::string name;
        State state;
        bool operator==(const Record &) const = default;
    };

    // How a job ended: the outcome its work returned, or the error that ended it.
    class Result {
    public:
        Result(JobOutcome outcome) : value_(std::move(outcome)) {}
        Result(ArchiveError error) : value_(std::move(error)) {}
        const JobOutcome *outcome() const { return std::get_if<JobOutcome>(&value_); }
        const ArchiveError *error() const { return std::get_if<ArchiveError>(&value_); }

    private:
        std::variant<JobOutcome, ArchiveError> value_;
    };

    // A limit below 1 counts as 1.
    explicit JobQueue(int concurrencyLimit = 1, QObject *parent = nullptr);
    // Cancels every job and waits for the job threads; callers still awaiting a result hear `cancelled`.
    ~JobQueue() override;
    JobQueue(const JobQueue &) = delete;
    JobQueue &operator=(const JobQueue &) = delete;

    // Makes a job known before its work exists, while its plan is still being made: pause, resume and cancel asked
    // meanwhile take effect when the work is submitted under the same id. The id must be new, or that of an ended
    // job, which the new one replaces: a request's next job runs under its task's id.
    void reserve(const Uuid &id, std::string name);
    // Returns the id; never waits. The id must be new, reserved or that of an ended job.
    Uuid submit(const Uuid &id, std::string name, Work work);
    // The same answer however often it is asked; `notFound` with the id for an id never submitted.
    QCoro::Task<Result> result(Uuid id);

    // Each does nothing for an unknown id or a job in a state it does not apply to.
    void pause(const Uuid &id);
    void resume(const Uuid &id);
    void cancel(const Uuid &id);
    // Cancels every job that has not ended, in submission order.
    void cancelAll();
    // At least 1; raising it admits waiting jobs at once, lowering it stops nothing.
    void setConcurrencyLimit(int limit);

    int concurrencyLimit() const { return concurrencyLimit_; }
    // Slots held: admitted jobs whose slot has not been given back yet.
    int runningCount() const { return running_; }
    std::optional<Record> record(const Uuid &id) const;
    // Jobs whose work has not ended yet, reserved ones included, in submission order.
    std::vector<Uuid> unendedJobs() const;
    // Reserved or submitted, and not admitted yet.
    bool isWaiting(const Uuid &id) const;

Q_SIGNALS:
    // Emitted when a job is admitted to a slot and its work begins; a waiting job that is cancelled never starts.
    void jobStarted(const kestro::Uuid &id);
    // Emitted after a job's outcome went to the callers awaiting it.
    void jobEnded(const kestro::Uuid &id);

private:
    // Shared with the callers awaiting the job, so an answer reaches them even if the queue is gone.
    struct Ending {
        std::optional<Result> result;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct EndingAwaiter;
    struct Job {
        Job(Record record, Work work) : record(std::move(record)), work(std::move(work)) {}
        Record record;
        Work work;
        std::shared_ptr<JobControl> control = std::make_shared<JobControl>();
        std::stop_source stop;
        std::thread thread;
        std::shared_ptr<Ending> ending = std::make_shared<Ending>();
    };

    // Starts waiting jobs while slots are free: the first one not paused, then the next.
    void admitWaiting();
    void start(Job &job);
    void workEnded(const Uuid &id, Result result);
    void releaseSlot();
    void forgetEnded(const Uuid &id);
    void erasePending(const Uuid &id);

    int concurrencyLimit_;
    int running_ = 0;
    std::vector<Uuid> pending_;
    std::unordered_set<Uuid> pausedPending_;
    // Reserved jobs whose work has not been submitted yet.
    std::unordered_set<Uuid> reserved_;
    std::vector<Uuid> order_;
    std::unordered_map<Uuid, Job> jobs_;
};

} // namespace kestro
