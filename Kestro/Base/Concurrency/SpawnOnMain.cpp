#include "Base/Concurrency/SpawnOnMain.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "KestroSupport/Log.h"

namespace kestro {
namespace {

// Only the exception's type is logged: its text may carry file names or other user data.
std::string typeName(const std::type_info &type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

// The coroutine owns `makeTask` in its frame, so the lambda's captures outlive every suspension of the task.
QCoro::Task<> runLogged(std::function<QCoro::Task<>()> makeTask) {
    try {
        co_await makeTask();
    } catch (const std::exception &error) {
        Log::app().fault("Detached task ended with an exception: " + typeName(typeid(error)));
    } catch (...) {
        Log::app().fault("Detached task ended with an unknown exception");
    }
}

} // namespace

void spawnOnMain(std::function<QCoro::Task<>()> makeTask) {
    auto *application = QCoreApplication::instance();
    if (application == nullptr) {
        Log::app().fault("Detached task dropped: no application object");
        return;
    }
    QMetaObject::invokeMethod(
        application, [makeTask = std::move(makeTask)]() mutable { runLogged(std::move(makeTask)); },
        Qt::QueuedConnection);
}

} // namespace kestro
