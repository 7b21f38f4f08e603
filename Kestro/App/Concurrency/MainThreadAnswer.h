#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include <QCoro/QCoroTask>

#include "Concurrency/SpawnOnMain.h"
#include "KestroEngine/JobControl.h"

namespace kestro {

// The bridge from a job thread to the main thread for the engine's blocking resolvers (conflicts, passwords): the
// question runs as a main-thread task and the job thread waits for its answer. The job's cancel answers at once with
// `cancelAnswer`, and so does a question that throws; a late answer from the main thread is then dropped. Must not be called on the main thread, which
// never blocks on a job.
template <typename Answer>
Answer askOnMainThread(std::function<QCoro::Task<Answer>()> ask, Answer cancelAnswer) {
    struct Slot {
        std::mutex lock;
        std::condition_variable_any answered;
        std::optional<Answer> answer;
    };
    const auto slot = std::make_shared<Slot>();

    spawnOnMain([slot, ask = std::move(ask), cancelAnswer]() -> QCoro::Task<> {
        std::optional<Answer> answer;
        try {
            answer = co_await ask();
        } catch (...) {
            // The waiting job must hear something even when the question failed.
            answer = cancelAnswer;
        }
        const std::scoped_lock guard(slot->lock);
        slot->answer = std::move(answer);
        slot->answered.notify_all();
    });

    std::stop_token stopToken = JobControl::current().stopToken;
    std::unique_lock guard(slot->lock);
    const bool arrived = slot->answered.wait(guard, stopToken, [&] { return slot->answer.has_value(); });
    if (!arrived) {
        return cancelAnswer;
    }
    return std::move(*slot->answer);
}

} // namespace kestro
