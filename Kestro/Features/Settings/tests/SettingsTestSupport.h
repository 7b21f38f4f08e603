/*
 * Holds the common set-up of the settings tests: real stores over a test container, with fakes for
 * the application shell, the keyring, the permission tools and the list of other apps.
 * SettingsEnvironment owns them all, and its context() hands them to the pages or the window. A
 * test then acts on a page and reads the counters, the recorded values or the stores to see what
 * came of it. The environment has to outlive whatever was built from its context.
 */
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Permissions/PermissionCenter.h"
#include "Features/Permissions/PermissionsSettingsView.h"
#include "Features/Settings/SecretClipboard.h"
#include "Features/Settings/SettingsContext.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/InMemoryCredentialStore.h"
#include "Services/FileAccess/DirectFileAccess.h"
#include "StoreTestSupport.h"

namespace kestro::testing {

// Records what the pages ask of the application shell.
class FakeSettingsServices : public SettingsServices {
public:
    bool extensionEnabled = false;
    int statusRefreshes = 0;
    int managementOpenings = 0;
    int onboardingOpenings = 0;
    int performancePlans = 0;
    int quits = 0;
    // Values are kept in call order, so a test can tell both how often a switch was passed on and
    // which way.
    std::vector<bool> automaticChecks;
    std::vector<bool> automaticDownloads;
    HardwareProfile machine{10, 8, 2, 16LL << 30, false, HardwareProfile::ThermalPressure::nominal};

    // Changes the value before the signal goes out, because slots read it back through
    // isExtensionEnabled() while the signal is being delivered. Writing the field directly changes
    // the value without telling anyone.
    void setExtensionEnabled(bool enabled) {
        extensionEnabled = enabled;
        Q_EMIT extensionEnabledChanged();
    }

    bool isExtensionEnabled() const override { return extensionEnabled; }
    void refreshExtensionStatus() override { ++statusRefreshes; }
    void showExtensionManagement() override { ++managementOpenings; }
    void showFinderOnboarding() override { ++onboardingOpenings; }
    void applyPerformancePlan() override { ++performancePlans; }
    HardwareProfile hardware() override { return machine; }
    void setAutomaticChecks(bool on) override { automaticChecks.push_back(on); }
    void setAutomaticDownloads(bool on) override { automaticDownloads.push_back(on); }
    void quit() override { ++quits; }
    std::string shortVersion() const override { return "1.4.2"; }
    std::string buildNumber() const override { return "318"; }
};

// Counts every read of a secret, so tests can tell that none happens without the user asking. Saving reads on the
// vault's keyring thread.
class CountingCredentialStore : public InMemoryCredentialStore {
public:
    // Atomic because the keyring thread may count while the test's thread compares, and mutable
    // because string() is const.
    mutable std::atomic<int> reads = 0;

    // A test that wants to look at a stored secret without adding to the count calls
    // InMemoryCredentialStore::string by its qualified name, which bypasses this override.
    std::optional<std::string> string(std::string_view account) const override {
        ++reads;
        return InMemoryCredentialStore::string(account);
    }
};

// A permission center over empty private folders whose tools do nothing, with notifications allowed.
inline PermissionCenter::Environment quietPermissions(const std::filesystem::path &folder) {
    PermissionCenter::Environment environment;
    environment.extensionFolders = {folder};
    environment.moduleFileName = "libkestro-nautilus.so";
    environment.run = [](const std::filesystem::path &, const std::vector<std::string> &) {
        // Starts no process and hands back a default Output, not an empty optional.
        return std::optional<ProcessRunner::Output>(ProcessRunner::Output{});
    };
    environment.remove = [](const std::filesystem::path &) -> std::optional<std::string> { return std::nullopt; };
    // Answers at once, so nothing has to be asked of the desktop or the user.
    environment.notificationSettings = [] { return NotificationStatus::authorized; };
    return environment;
}

// Two other applications, one of them installed.
inline FeaturedAppsLoader::Fetch sampleAppsFetch() {
    // The lambda captures nothing, so the coroutine has nothing to lose when it outlives this
    // function. It ignores the address and answers from memory with status 200. The second app has
    // no stars, badge or bundle id, which covers rows whose optional fields are absent.
    return [](QUrl) -> QCoro::Task<std::optional<HttpsFetch::Response>> {
        co_return HttpsFetch::Response{R"({"ok":true,"apps":[
            {"slug":"tally","name_zh":"记账","name_en":"Tally","intro_en":"Keeps your household books in order.","stars":4,
             "badge_en":"New","bundle_id":"com.example.tally","homepage_en":"https://example.com/tally"},
            {"slug":"lumen","name_zh":"流明","name_en":"Lumen","intro_en":"A calm photo viewer.",
             "homepage_en":"https://example.com/lumen"}]})",
                                       200};
    };
}

// Real stores over a private container, with the fake shell services.
struct SettingsEnvironment : StoreEnvironment {
    // Members are built from top to bottom and destroyed the other way round. The credentials
    // therefore come before the vault, the services before the extension status that asks them,
    // and the folder before the permission center that is given its path.
    CountingCredentialStore credentials;
    SettingsStore settings{container, publisher};
    PasswordVaultStore vault{container, publisher, credentials};
    IgnoreRuleStore ignoreRules{container, publisher};
    FinderConfigStore finderConfig{container, publisher};
    DirectFileAccess fileAccess;
    FakeSettingsServices services;
    SecretClipboard clipboard;
    // The callback asks the fake at each call, so a change made by setExtensionEnabled() is seen
    // without building the status anew.
    FinderExtensionStatus extensionStatus{[this] { return services.extensionEnabled; }};
    QTemporaryDir extensionFolder;
    PermissionCenter permissions{quietPermissions(extensionFolder.path().toStdString())};
    // Decides which sample app counts as installed: com.example.tally maps to a desktop file, any
    // other id to nothing.
    FeaturedAppsLoader featuredApps{sampleAppsFetch(), [](const std::string &bundleId) {
                                        return bundleId == "com.example.tally"
                                                   ? std::optional<QString>("/usr/share/applications/tally.desktop")
                                                   : std::nullopt;
                                    }};

    SettingsContext context() { return context(vault); }
    // The same over another vault.
    SettingsContext context(PasswordVaultStore &passwords) {
        // The view factory builds a new permissions view at each call. The view is made without a
        // parent, so whoever calls the factory has to take it over.
        return {settings,
                passwords,
                ignoreRules,
                finderConfig,
                fileAccess,
                services,
                [this] { return new PermissionsSettingsView(extensionStatus, permissions); },
                featuredApps};
    }

    // A destructor's body runs before the members are destroyed, so the wait is over while
    // `services` still exists.
    ~SettingsEnvironment() {
        // A page may have left a hardware read running on the pool; it uses `services`.
        QThreadPool::globalInstance()->waitForDone();
    }
};

// The widget of that name inside `root`; fails the test when there is none.
template <class Widget> Widget *child(const QObject *root, const QString &name) {
    // findChild() searches all descendants, not just direct children. EXPECT_NE records the
    // failure and lets the test run on, since ASSERT_NE can't be used in a function that returns a
    // value; the null then reaches the caller.
    auto *found = root->findChild<Widget *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

} // namespace kestro::testing
