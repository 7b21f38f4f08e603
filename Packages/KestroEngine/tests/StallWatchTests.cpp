/*
 * Replays timed events against a StallWatch with a limit of 5 seconds and compares its verdict at
 * each check. Every case gets a fresh watch and runs its moments in the listed order; the times
 * are passed in, so nothing sleeps. Arriving bytes, counters seen to move, a paused check and a
 * new wait of the job each start the 5 seconds again.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Worker/StallWatch.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using worker::StallWatch;

// One moment of a run, on a clock the test holds: the job begins to wait, bytes of a frame arrive, or the watch
// checks the worker's counters (with the job paused or not) and must find it stalled or not.
struct Moment {
    enum Kind { jobWaits, bytesArrive, check, checkPaused } kind;
    std::chrono::milliseconds at;
    // The worker's counters as a single number. Moments of arriving bytes leave it out because the
    // replay does not read it for them.
    std::int64_t activity = 0;
    bool stalled = false;
};

TEST(StallWatch, CountsOnlyTheJobsWaitingWithoutAnySignOfTheWorker) {
    struct Case {
        std::string name;
        std::vector<Moment> moments;
    };
    const Case cases[] = {
        {"a worker silent while the job waits is ended",
         {{Moment::jobWaits, 0s, 10}, {Moment::check, 4900ms, 10}, {Moment::check, 5s, 10, true}}},
        {"the job's own work between two frames is not held against the worker",
         {{Moment::jobWaits, 0s, 10},
          {Moment::bytesArrive, 1s},
          {Moment::jobWaits, 60s, 10},
          {Moment::check, 64s, 10},
          {Moment::check, 65s, 10, true}}},
        {"the bytes of a long frame keep the worker alive before its counters move",
         {{Moment::jobWaits, 0s, 10},
          {Moment::bytesArrive, 4s},
          {Moment::bytesArrive, 8s},
          {Moment::check, 12s, 10},
          {Moment::check, 13s, 10, true}}},
        {"the worker's counters keep it alive from the check that sees them move",
         {{Moment::jobWaits, 0s, 10}, {Moment::check, 4s, 11}, {Moment::check, 8s, 11}, {Moment::check, 9s, 11, true}}},
        {"counters that moved before the job began to wait are no sign",
         {{Moment::jobWaits, 0s, 10}, {Moment::jobWaits, 30s, 20}, {Moment::check, 35s, 20, true}}},
        {"a paused job stopped the worker itself",
         {{Moment::jobWaits, 0s, 10},
          {Moment::checkPaused, 4s, 10},
          {Moment::checkPaused, 8s, 10},
          {Moment::check, 12s, 10},
          {Moment::check, 13s, 10, true}}},
    };
    const StallWatch::Clock::time_point start{1h};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is inclusive: in the first case 4900 ms of silence is no stall yet, while
        // exactly 5 s is.
        StallWatch watch(5s);
        for (const Moment &moment : c.moments) {
            const auto now = start + moment.at;
            switch (moment.kind) {
            case Moment::jobWaits:
                watch.jobWaits(moment.activity, now);
                break;
            case Moment::bytesArrive:
                watch.bytesArrived(now);
                break;
            case Moment::check:
            case Moment::checkPaused:
                // A check can change the watch, so the order matters: counters going from 10 to 11
                // at 4 s move the stall from 5 s to 9 s.
                EXPECT_EQ(watch.hasStalled(moment.activity, moment.kind == Moment::checkPaused, now), moment.stalled)
                    << "at " << moment.at.count() << " ms";
                break;
            }
        }
    }
}

} // namespace
} // namespace kestro
