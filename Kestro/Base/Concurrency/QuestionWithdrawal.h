#pragma once

#include <QObject>

namespace kestro {

// Takes back a question that nobody waits for any more (the job that asked it was cancelled): every alert that joined
// the withdrawal closes, answering as dismissed. An alert joins the withdrawal that is current while it is shown; a
// question shows its alert in the first, synchronous step of its task, so the asker opens a scope around that step.
// Main thread only.
class QuestionWithdrawal : public QObject {
    Q_OBJECT

public:
    // Makes the withdrawal current for its lifetime.
    class Scope {
    public:
        explicit Scope(QuestionWithdrawal &withdrawal);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        QuestionWithdrawal *previous_;
    };

    // The withdrawal that an alert shown now joins; null outside a question's scope.
    static QuestionWithdrawal *current();

    void withdraw();

Q_SIGNALS:
    void withdrawn();
};

} // namespace kestro
