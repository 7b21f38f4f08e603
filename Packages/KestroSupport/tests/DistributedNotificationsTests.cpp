/*
 * Exercises two notification services behind the same observe and post calls: one that delivers
 * within the process and one that goes over a D-Bus session bus. An observation handle keeps its
 * callback registered until it is cancelled or destroyed, so the tests concentrate on when that
 * end takes effect: between posts, from inside a callback, against a callback running on another
 * thread, and after the service has gone. The bus tests run on buses of their own, and log lines
 * are the evidence that a lost connection was noticed.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/SessionBusNotifications.h"
#include "KestroTesting/Eventually.h"
#include "KestroTesting/OwnSessionBus.h"
#include "KestroTesting/ScopedEnvironment.h"

namespace kestro {
namespace {

constexpr auto configChanged = "com.tavmir.kestro.config-changed";
constexpr auto requestPosted = "com.tavmir.kestro.request-posted";

TEST(InMemoryNotifications, DeliversEachPostToTheObserversOfItsNameUntilTheyEnd) {
    InMemoryNotifications notifications;
    std::vector<std::string> calls;
    auto first = notifications.observe(configChanged, [&] { calls.push_back("first"); });
    auto second = notifications.observe(configChanged, [&] { calls.push_back("second"); });
    auto other = notifications.observe(requestPosted, [&] { calls.push_back("other"); });

    notifications.post(configChanged);
    // Callbacks run before post returns and in the order of registration, so no waiting is needed
    // here.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

    calls.clear();
    first.cancel();
    {
        // Moving hands the registration over: the post inside the block still arrives once, and
        // the end of the block ends it.
        const NotificationObservation moved = std::move(second);
        notifications.post(configChanged);
    }
    notifications.post(configChanged);
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
    // Posts are recorded whether or not somebody observes them: the third had no observer left.
    EXPECT_EQ(notifications.postedNames(), (std::vector<std::string>{configChanged, configChanged, configChanged}));
}

TEST(InMemoryNotifications, CallbacksMayEndObservationsDuringADelivery) {
    InMemoryNotifications notifications;
    int selfCalls = 0;
    int laterCalls = 0;
    // Declared before the callback that refers to it and filled afterwards. That works because the
    // callback runs at the first post, when both handles are set.
    NotificationObservation later;
    NotificationObservation self = notifications.observe(configChanged, [&] {
        ++selfCalls;
        // Cancelling from within its own callback must not wait for that callback to finish, or
        // the delivery would block on itself.
        self.cancel();
        later.cancel();
    });
    later = notifications.observe(configChanged, [&] { ++laterCalls; });

    notifications.post(configChanged);
    notifications.post(configChanged);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(laterCalls, 0); // ended by an earlier callback of the same delivery
}

TEST(InMemoryNotifications, EndingAnObservationWaitsForItsRunningCallback) {
    InMemoryNotifications notifications;
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> cancelReturned = false;
    std::optional<bool> cancelReturnedBeforeCallbackEnded;
    std::atomic<int> calls = 0;
    auto observation = notifications.observe(configChanged, [&] {
        // Only the first call waits; later ones tell the test that the observation is still there.
        if (calls++ > 0) {
            return;
        }
        entered.set_value();
        release.get_future().wait();
        // Still inside the callback: a cancel that didn't wait could have set the flag by now.
        cancelReturnedBeforeCallbackEnded = cancelReturned.load();
    });

    std::thread poster([&] { notifications.post(configChanged); });
    // Cancelling starts once the callback is certainly running; earlier, it could remove the
    // observation before anything was there to wait for.
    entered.get_future().wait();
    std::thread canceller([&] {
        observation.cancel();
        cancelReturned = true;
    });
    // The canceller takes the observation away and waits in one step: once a post reaches the callback no more, it
    // waits, or has returned without waiting.
    EXPECT_TRUE(testing::eventually([&] {
        // While the observation is registered, the post raises the count from, say, 1 to 2 and the
        // check is repeated. Once it stays equal, the canceller has got as far as removing it.
        const int before = calls;
        notifications.post(configChanged);
        return calls == before;
    }));
    release.set_value();
    canceller.join();
    poster.join();
    // The optional also fails this check when it is empty, so a callback that never got to its end
    // isn't taken for success.
    EXPECT_EQ(cancelReturnedBeforeCallbackEnded, false);
}

TEST(InMemoryNotifications, AnObservationMayOutliveItsService) {
    NotificationObservation observation;
    {
        InMemoryNotifications notifications;
        observation = notifications.observe(configChanged, [] {});
    }
    observation.cancel();
}

// Two connections on a session bus: what one posts, the other observes, by exact name. The bus is the test's own, so
// nothing else posts there.
TEST(SessionBusNotifications, PostsReachAnotherConnectionByName) {
    testing::OwnSessionBus::forThisProgram();
    SessionBusNotifications poster;
    SessionBusNotifications observer;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> received;
    auto record = [&](std::string name) {
        // The name is copied because the parameter is gone when the callback runs; the mutex, list
        // and condition are taken by reference and outlive the observations.
        return [&, name] {
            {
                const std::lock_guard lock(mutex);
                received.push_back(name);
            }
            changed.notify_all();
        };
    };
    const auto configObservation = observer.observe(configChanged, record(configChanged));
    const auto requestObservation = observer.observe(requestPosted, record(requestPosted));

    // Posted first, so that a delivery that ignored names would put a wrong entry at the front of
    // the list.
    poster.post("com.tavmir.kestro.unobserved");
    poster.post(requestPosted);
    poster.post(configChanged);

    std::unique_lock lock(mutex);
    // The predicate also covers posts that arrived before the wait began. The minute bounds a
    // failing run and doesn't slow a passing one.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return received.size() >= 2; }))
        << "nothing arrived over the bus";
    EXPECT_EQ(received, (std::vector<std::string>{requestPosted, configChanged}));
}

// The bus going away while the program runs (the session ends first, the daemon dies) must not end the program.
TEST(SessionBusNotifications, OutlivesItsBus) {
    testing::OwnSessionBus bus;
    ScopedLogCapture capture;
    // Optional, so that it can be built while the address below is in force and still live after
    // the environment is restored.
    std::optional<SessionBusNotifications> notifications;
    {
        const testing::ScopedEnvironment address(
            std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        notifications.emplace();
    }

    bus.end();
    // The loss is noticed at some later moment, hence the polling; the failed post below is logged
    // by the time it returns.
    EXPECT_TRUE(testing::eventually([&] { return capture.sink().contains("Lost the session bus connection"); }));
    notifications->post(configChanged);
    EXPECT_TRUE(capture.sink().contains("Failed to post notification"));
    // Destroying the service without a bus has to work as well, here while the log is still
    // captured.
    notifications.reset();
}

} // namespace
} // namespace kestro
