/*
 * Keeps the current withdrawal in one global pointer that scopes set and restore, so nested scopes
 * unwind to the outer one; the pointer has no lock and relies on staying on the main thread.
 */
#include "Base/Concurrency/QuestionWithdrawal.h"

#include <utility>

namespace kestro {
namespace {

QuestionWithdrawal *currentWithdrawal = nullptr;

} // namespace

QuestionWithdrawal::Scope::Scope(QuestionWithdrawal &withdrawal)
    : previous_(std::exchange(currentWithdrawal, &withdrawal)) {}

QuestionWithdrawal::Scope::~Scope() {
    currentWithdrawal = previous_;
}

QuestionWithdrawal *QuestionWithdrawal::current() {
    return currentWithdrawal;
}

void QuestionWithdrawal::withdraw() {
    Q_EMIT withdrawn();
}

} // namespace kestro
