#pragma once

#include <utility>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace kestro {

// A thread of its own for work that may block for long (a keyring waiting on an unlock prompt): off the main
// thread and off the shared pool, one piece at a time, in the order asked for. Its end waits for every piece asked
// for.
class SerialThread {
public:
    SerialThread() { thread_.setMaxThreadCount(1); }
    SerialThread(const SerialThread &) = delete;
    SerialThread &operator=(const SerialThread &) = delete;

    // A future of the work's result, to be awaited on the main thread.
    template <typename Work> auto run(Work work) { return QtConcurrent::run(&thread_, std::move(work)); }

private:
    QThreadPool thread_;
};

} // namespace kestro
