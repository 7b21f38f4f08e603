/*
 * Gates the platform updater behind the update-signing key: a start checks the key first and only
 * then makes the updater, sets both flags and runs it. The held controller doubles as the started
 * state, so until a start succeeds the setters do nothing and a user's check is answered with the
 * unconfigured alert. Each path that changes the flags keeps downloads off while checks are off.
 */
#include "App/Update/SelfUpdater.h"

#include <algorithm>
#include <string>

#include <QByteArray>
#include <QString>

#include "App/Update/PackageManagedUpdater.h"
#include "App/Update/UpdateAlerts.h"
#include "KestroSupport/Log.h"

namespace kestro {

namespace {

bool isBase64Letter(char letter) {
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') || (letter >= '0' && letter <= '9') ||
           letter == '+' || letter == '/';
}

// RFC 4648 Base64 with its padding and nothing else inside: no line breaks, no missing or stray "=".
bool isStrictBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    // With nothing but padding the search gives npos, and adding one wraps it to 0, so "===="
    // counts four padding signs and fails below. A 44-character key ending in one "=" gives 43.
    const auto letters = text.find_last_not_of('=') + 1;
    if (text.size() - letters > 2) {
        return false;
    }
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(letters), isBase64Letter);
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

} // namespace

SelfUpdater::SelfUpdater()
    : SelfUpdater(bundledPublicKey(), [] { return std::make_unique<PackageManagedUpdater>(); }) {}

SelfUpdater::SelfUpdater(std::optional<std::string> publicKey, UpdaterFactory makeUpdater)
    : publicKey_(std::move(publicKey)), makeUpdater_(std::move(makeUpdater)) {}

bool SelfUpdater::isUsablePublicKey(std::string_view entry) {
    const auto trimmed = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())).trimmed().toUtf8();
    if (!isStrictBase64(std::string_view(trimmed.constData(), static_cast<std::size_t>(trimmed.size())))) {
        return false;
    }
    // Strict form alone does not fix the length: 44 characters can hold 31, 32 or 33 bytes
    // depending on the padding, so the decoded size decides.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && decoded.decoded.size() == 32;
}

std::optional<std::string> SelfUpdater::bundledPublicKey() {
#ifdef KESTRO_UPDATE_PUBLIC_KEY
    return std::string(KESTRO_UPDATE_PUBLIC_KEY);
#else
    return std::nullopt;
#endif
}

void SelfUpdater::start(bool automaticChecks, bool automaticDownloads) {
    if (!publicKey_ || !isUsablePublicKey(*publicKey_)) {
        Log::update().warning(
            "Updater not started: public key missing or invalid (development build without a release key)");
        return;
    }
    auto controller = makeUpdater_();
    controller->setAutomaticallyChecksForUpdates(automaticChecks);
    // Checks off with downloads on hands the updater false, while the log line below still reports
    // the setting as given.
    controller->setAutomaticallyDownloadsUpdates(automaticChecks && automaticDownloads);
    controller->startUpdater();
    // Kept only after the start has returned, so a throw before this leaves the service not
    // started.
    controller_ = std::move(controller);
    Log::update().info("Updater started (checks: " + flag(automaticChecks) +
                       ", downloads: " + flag(automaticDownloads) + ")");
}

void SelfUpdater::setAutomaticChecks(bool enabled) {
    if (!controller_) {
        return;
    }
    controller_->setAutomaticallyChecksForUpdates(enabled);
    if (!enabled) {
        controller_->setAutomaticallyDownloadsUpdates(false);
    }
}

void SelfUpdater::setAutomaticDownloads(bool enabled) {
    if (controller_) {
        controller_->setAutomaticallyDownloadsUpdates(enabled && controller_->automaticallyChecksForUpdates());
    }
}

void SelfUpdater::checkForUpdates() {
    if (controller_) {
        controller_->checkForUpdates();
    } else {
        UpdateAlerts::show(UpdateAlerts::unconfigured());
    }
}

} // namespace kestro
