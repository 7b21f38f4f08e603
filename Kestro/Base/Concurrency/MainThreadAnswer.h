#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include <QCoro/QCoroTask>

#include "Base/Concurrency/QuestionWithdrawal.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroEngine/JobControl.h"

namespace kestro {

// The bridge from a job thread to the main thread for the engine's blocking resolvers (conflicts, passwords): the
// question runs as a main-thread task and the job thread waits for its answer. The job's cancel answers at once with
// `cancelAnswer`, and so does a question that throws; a late answer from the main thread is then dropped, and the
// question's alerts are taken back (`QuestionWithdrawal`) so that none stays on screen for a job that is gone. Must
// not be called on the main thread, which never blocks on a job.
template <typename Answer> Answer askOnMainThread(std::function<QCoro::Task<Answer>()> ask, Answer cancelAnswer) {
    struct Slot {
        std::mutex lock;
        std::condition_variable_any answered;
        std::optional<Answer> answer;
        bool abandoned = false;
        // Set and read on the main thread only, while the question is open.
        QuestionWithdrawal *withdrawal = nullptr;
    };
    const auto slot = std::make_shared<Slot>();

    spawnOnMain([slot, ask = std::move(ask), cancelAnswer]() -> QCoro::Task<> {
        {
            const std::scoped_lock guard(slot->lock);
            if (slot->abandoned) {
                co_return;
            }
        }
        QuestionWithdrawal withdrawal;
        slot->withdrawal = &withdrawal;
        std::optional<Answer> answer;
        try {
            auto asking = [&] {
                const QuestionWithdrawal::Scope scope(withdrawal);
                return ask();
            }();
            answer = co_await std::move(asking);
        } catch (...) {
            // The waiting job must hear something even when the question failed.
            answer = cancelAnswer;
        }
        slot->withdrawal = nullptr;
        const std::scoped_lock guard(slot->lock);
        slot->answer = std::move(answer);
        slot->answered.notify_all();
    });

    std::stop_token stopToken = JobControl::current().stopToken;
    std::unique_lock guard(slot->lock);
    const bool arrived = slot->answered.wait(guard, stopToken, [&] { return slot->answer.has_value(); });
    if (!arrived) {
        slot->abandoned = true;
        spawnOnMain([slot]() -> QCoro::Task<> {
            if (slot->withdrawal != nullptr) {
                slot->withdrawal->withdraw();
            }
            co_return;
        });
        return cancelAnswer;
    }
    return std::move(*slot->answer);
}

} // namespace kestro
