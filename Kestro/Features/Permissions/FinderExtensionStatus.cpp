/*
 * Caches the result of a replaceable probe and signals when a new reading differs. Manual
 * refreshes, a new probe and the poll timer all go through refresh.
 */
#include "Features/Permissions/FinderExtensionStatus.h"

#include <filesystem>
#include <system_error>

#include <QTimer>

#include "Base/Concurrency/MainThread.h"
#include "Features/Permissions/NautilusModule.h"
#include "KestroSupport/Log.h"

namespace kestro {

// The probe is called during construction, after probe_ is set because that member is declared
// first; an empty function would throw here.
FinderExtensionStatus::FinderExtensionStatus(Probe probe, QObject *parent)
    : QObject(parent), probe_(std::move(probe)), isEnabled_(probe_()) {}

std::chrono::milliseconds FinderExtensionStatus::pollInterval() const {
    return pollTimer_ != nullptr ? pollTimer_->intervalAsDuration() : std::chrono::milliseconds(0);
}

void FinderExtensionStatus::refresh() {
    KESTRO_ASSERT_MAIN_THREAD();
    const bool enabled = probe_();
    if (enabled == isEnabled_) {
        return;
    }
    // Stored before the signal, so a slot that calls isEnabled sees the new value.
    isEnabled_ = enabled;
    Q_EMIT isEnabledChanged(enabled);
    Log::app().info(std::string("Finder extension enabled: ") + (enabled ? "true" : "false"));
}

void FinderExtensionStatus::setProbe(Probe probe) {
    probe_ = std::move(probe);
    refresh();
}

void FinderExtensionStatus::startPolling(std::chrono::milliseconds interval) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (pollTimer_ != nullptr) {
        return;
    }
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(interval);
    connect(pollTimer_, &QTimer::timeout, this, &FinderExtensionStatus::refresh);
    pollTimer_->start();
}

void FinderExtensionStatus::stopPolling() {
    KESTRO_ASSERT_MAIN_THREAD();
    delete pollTimer_;
    // A null timer is what marks polling as stopped, and it lets startPolling work again.
    pollTimer_ = nullptr;
}

FinderExtensionStatus::Probe FinderExtensionStatus::defaultProbe() {
    return [] {
        const auto path = NautilusModule::installedPath();
        std::error_code error;
        // The error code overload turns a failed file lookup into false instead of an exception.
        return !path.empty() && std::filesystem::is_regular_file(path, error) && NautilusModule::isFileManagerPresent();
    };
}

} // namespace kestro
