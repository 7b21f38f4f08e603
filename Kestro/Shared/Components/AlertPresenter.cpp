/*
 * Holds the one process-wide presenter that alerts go through, falling back to message boxes.
 */
#include "Shared/Components/AlertPresenter.h"

#include "Base/Concurrency/MainThread.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"

namespace kestro {
namespace {

std::shared_ptr<AlertPresenter> &replacement() {
    static std::shared_ptr<AlertPresenter> presenter;
    return presenter;
}

} // namespace

AlertPresenter &AlertPresenter::current() {
    KESTRO_ASSERT_MAIN_THREAD();
    if (replacement()) {
        // The reference is good only while the replacement stays set or is owned elsewhere, so
        // callers should not keep it.
        return *replacement();
    }
    static MessageBoxAlertPresenter messageBoxes;
    return messageBoxes;
}

std::shared_ptr<AlertPresenter> AlertPresenter::replace(std::shared_ptr<AlertPresenter> presenter) {
    KESTRO_ASSERT_MAIN_THREAD();
    return std::exchange(replacement(), std::move(presenter));
}

} // namespace kestro
