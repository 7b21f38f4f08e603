#pragma once

#include <functional>

#include <QCoro/QCoroTask>
#include <QPointer>

#include "Services/Jobs/JobQueue.h"

namespace kestro {

// Ends the program in order: answers every open prompt as dismissed, cancels every running and waiting job, waits until
// each has ended (its child processes stopped, its staging folder removed, its record written), flushes what the stores
// still hold, then quits. What quitting a job's post-actions means.
class OrderlyShutdown {
public:
    OrderlyShutdown(JobQueue &queue, std::function<void()> flush, std::function<void()> quitApplication);

    // Starts the shutdown once; later calls change nothing.
    void start();
    QCoro::Task<> run();

private:
    QPointer<JobQueue> queue_;
    std::function<void()> flush_;
    std::function<void()> quitApplication_;
    bool started_ = false;
};

} // namespace kestro
