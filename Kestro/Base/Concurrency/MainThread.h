#pragma once

#include <QCoreApplication>
#include <QThread>

namespace kestro {

// Models, stores and presenters live on the main thread; a call from a job thread is a programming error.
inline bool isMainThread() {
    const auto *application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

#define KESTRO_ASSERT_MAIN_THREAD() Q_ASSERT_X(::kestro::isMainThread(), Q_FUNC_INFO, "used off the main thread")

} // namespace kestro
