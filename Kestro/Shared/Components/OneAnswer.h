#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace kestro {

// The one answer of a question shown on screen, awaited by one main-thread coroutine. The first answer wins and
// resumes the waiter; later ones are dropped, so the waiter is never resumed twice. Copies share the answer.
// Main thread only.
template <typename Answer> class OneAnswer {
public:
    // Takes the right to answer: true only for the first caller.
    bool claim() {
        if (state_->claimed) {
            return false;
        }
        state_->claimed = true;
        return true;
    }
    bool isClaimed() const { return state_->claimed; }

    // Completes a claimed answer and resumes the waiter, if one waits already.
    void complete(std::optional<Answer> answer) {
        state_->answer = std::move(answer);
        state_->ready = true;
        if (auto waiter = std::exchange(state_->waiter, nullptr)) {
            waiter.resume();
        }
    }

    // Claims and completes at once; false when an answer was already given.
    bool deliver(std::optional<Answer> answer) {
        if (!claim()) {
            return false;
        }
        complete(std::move(answer));
        return true;
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->ready; }
            void await_suspend(std::coroutine_handle<> caller) noexcept { state->waiter = caller; }
            std::optional<Answer> await_resume() { return std::move(state->answer); }
        };
        return Awaiter{state_};
    }

private:
    struct State {
        bool claimed = false;
        bool ready = false;
        std::optional<Answer> answer;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace kestro
