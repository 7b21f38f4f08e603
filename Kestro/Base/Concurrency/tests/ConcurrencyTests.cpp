/*
 * Exercises main-thread spawning, answers to job threads and merged runs with real threads. The
 * test body is the main thread, so posted tasks move only while it runs the event loop. Tests that
 * need them wait with qWaitFor, and a plain blocking wait shows that a result did not depend on
 * them. The bounds of 30 and 60 seconds matter only on failure, as the waits end once their
 * condition holds.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <semaphore>
#include <stop_token>
#include <thread>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

#include "Base/Concurrency/MainThread.h"
#include "Base/Concurrency/MainThreadAnswer.h"
#include "Base/Concurrency/MergedRuns.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

TEST(SpawnOnMain, StartsAfterTheCallerAndLogsAnEscapedException) {
    const auto sink = std::make_shared<CapturingLogSink>();
    const auto previous = installLogSink(sink);
    bool started = false;
    bool ranOnMain = false;
    spawnOnMain([&]() -> QCoro::Task<> {
        started = true;
        ranOnMain = isMainThread();
        co_return;
    });
    spawnOnMain([]() -> QCoro::Task<> {
        throw std::runtime_error("secret.txt");
        // Never reached, but it makes the lambda a coroutine, so the exception travels through the
        // awaited task.
        co_return;
    });
    // No event has been processed yet, so the posted task cannot have begun.
    EXPECT_FALSE(started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return started && sink->contains("std::runtime_error"); }, 30000));
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(sink->contains("secret.txt"));
    installLogSink(previous);
}

// The job thread's question is answered by a main-thread task that takes a while, as a dialog would.
TEST(MainThreadAnswer, DeliversTheMainThreadAnswerToTheJobThread) {
    auto answer = std::async(std::launch::async, [] {
        return askOnMainThread<int>(
            []() -> QCoro::Task<int> {
                QTimer timer;
                timer.start(20ms);
                co_await timer;
                co_return isMainThread() ? 7 : -1;
            },
            0);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30000));
    EXPECT_EQ(answer.get(), 7);
}

TEST(MainThreadAnswer, ACancelledJobGetsTheCancelAnswerAtOnceAndAThrowingQuestionToo) {
    std::stop_source stop;
    auto cancelled = std::async(std::launch::async, [&] {
        JobControl control;
        const JobControl::Scope scope({&control, stop.get_token()});
        // Answers only after the cancel has already ended the wait.
        return askOnMainThread<int>(
            []() -> QCoro::Task<int> {
                co_await QCoro::sleepFor(300ms);
                co_return 1;
            },
            -1);
    });
    stop.request_stop();
    // Blocks without running events, so the question cannot answer here: only the stop token can
    // end the job's wait, whether the stop came before or during it.
    EXPECT_EQ(cancelled.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(cancelled.get(), -1);
    // Let the late answer arrive and be dropped.
    QTest::qWait(400);

    auto failed = std::async(std::launch::async, [] {
        return askOnMainThread<int>(
            []() -> QCoro::Task<int> {
                throw std::runtime_error("no");
                co_return 1;
            },
            -2);
    });
    // This time events must run, because the question has to start on the main thread before it
    // can throw.
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed.wait_for(0s) == std::future_status::ready; }, 30000));
    EXPECT_EQ(failed.get(), -2);
}

// Requests made while a run is under way add one run after it, however many they are, and the runs never wait for
// the shared pool, which stays busy throughout.
TEST(MergedRuns, RequestsDuringARunAddOneMoreRunOffTheSharedPool) {
    std::binary_semaphore poolRelease(0);
    const int poolSize = QThreadPool::globalInstance()->maxThreadCount();
    for (int task = 0; task < poolSize; ++task) {
        QThreadPool::globalInstance()->start([&poolRelease] {
            poolRelease.acquire();
            // Passing the permit on lets one release at the end free all the pool's tasks in turn.
            poolRelease.release();
        });
    }
    std::binary_semaphore firstRunStarted(0);
    std::binary_semaphore firstRunMayEnd(0);
    std::atomic<int> runs = 0;
    bool firstRunWasReached = false;
    {
        MergedRuns merged([&] {
            // Only the first run blocks; the later one must pass straight through.
            if (++runs == 1) {
                firstRunStarted.release();
                firstRunMayEnd.acquire();
            }
        });
        merged.request();
        // Once this succeeds the first run has cleared the waiting flag, so the next request
        // queues a second run and the one after it merges into that.
        firstRunWasReached = firstRunStarted.try_acquire_for(60s);
        merged.request();
        merged.request();
        firstRunMayEnd.release();
        merged.waitForDone();
    }
    // The pool is freed before the expectations, so a failed one leaves no blocked thread behind.
    poolRelease.release();
    QThreadPool::globalInstance()->waitForDone();

    EXPECT_TRUE(firstRunWasReached) << "the run waited for the shared pool";
    EXPECT_EQ(runs, 2);
}

} // namespace
} // namespace kestro
