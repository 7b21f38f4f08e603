/*
 * Runs each share on its own jthread, inside a job scope that carries the job's control and that
 * share's stop token. Shares leave their latest progress and any exception under `lock`, while the
 * calling thread wakes at intervals and passes a copy of the progress to `gathered`. Once
 * `running` reaches zero the threads are joined, and only then is a failure rethrown or the final
 * progress passed on.
 */
#include "ShareThreads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "KestroEngine/JobControl.h"

namespace kestro {

namespace {

constexpr auto sharesReportInterval = std::chrono::milliseconds(50);

} // namespace

void ShareThreads::run(std::size_t shares, const Work &work, const Gathered &gathered) {
    const JobControl::Context job = JobControl::current();
    // One stop for each share: the job's cancel ends them all, a share's failure ends the shares after it.
    std::vector<std::stop_source> stops(shares);
    const auto stopFrom = [&stops](std::size_t first) {
        for (std::size_t index = first; index < stops.size(); ++index) {
            stops[index].request_stop();
        }
    };
    // If the job is already cancelled, the callback runs right here in the constructor, so the
    // threads start with their stops requested.
    const std::stop_callback onCancel(job.stopToken, [&stopFrom] { stopFrom(0); });

    std::mutex lock;
    std::condition_variable changed;
    std::vector<JobProgress> progress(shares);
    std::size_t running = shares;
    bool reported = false;
    std::vector<std::exception_ptr> failures(shares);

    std::vector<std::jthread> threads;
    threads.reserve(shares);
    for (std::size_t index = 0; index < shares; ++index) {
        threads.emplace_back([&, index] {
            const JobControl::Scope scope({job.control, stops[index].get_token()});
            const auto report = [&, index](const JobProgress &part) {
                const std::lock_guard guard(lock);
                progress[index] = part;
                reported = true;
                changed.notify_all();
            };
            try {
                work(index, report);
            } catch (...) {
                const std::lock_guard guard(lock);
                failures[index] = std::current_exception();
                stopFrom(index + 1);
            }
            const std::lock_guard guard(lock);
            --running;
            changed.notify_all();
        });
    }

    // Progress reaches the caller from its own thread only.
    std::unique_lock waiting(lock);
    while (running > 0) {
        // A report does not end this wait, since the predicate asks only for `running == 0`;
        // frequent reports are thus gathered into one call per interval.
        changed.wait_for(waiting, sharesReportInterval, [&] { return running == 0; });
        if (reported && gathered) {
            reported = false;
            const std::vector<JobProgress> parts = progress;
            waiting.unlock();
            try {
                gathered(parts);
            } catch (...) {
                // Clearing the jthreads requests stop only on their own sources, which the shares
                // never see, so `stops` must be asked first or the join would wait for all the
                // work.
                stopFrom(0);
                threads.clear();
                throw;
            }
            waiting.lock();
        }
    }
    waiting.unlock();
    threads.clear();

    // The search goes by index, not by time: if share 2 fails and then share 1, share 1's
    // exception is rethrown.
    if (const auto failure = std::ranges::find_if(failures, [](const auto &caught) { return caught != nullptr; });
        failure != failures.end()) {
        std::rethrow_exception(*failure);
    }
    if (gathered) {
        gathered(progress);
    }
}

} // namespace kestro
