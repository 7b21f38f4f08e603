#pragma once

#include <utility>

#include "Features/Settings/FeaturedAppsLoader.h"
#include "Features/Settings/SettingsServices.h"
#include "FileAccess/FileAccessBroker.h"
#include "Stores/FinderConfigStore.h"
#include "Stores/IgnoreRuleStore.h"
#include "Stores/PasswordVaultStore.h"
#include "Stores/SettingsStore.h"

namespace kestro {

class FinderExtensionStatus;
class PermissionCenter;

// The stores and services every Settings page reads; all outlive the Settings window.
struct SettingsContext {
    SettingsStore &settings;
    PasswordVaultStore &vault;
    IgnoreRuleStore &ignoreRules;
    FinderConfigStore &finderConfig;
    FileAccessBroker &fileAccess;
    SettingsServices &services;
    FinderExtensionStatus &extensionStatus;
    PermissionCenter &permissions;
    // Kept for the whole run, so the list is fetched once.
    FeaturedAppsLoader &featuredApps;
    FeaturedAppsPolicy featuredAppsPolicy{};
};

// Pages keep no copy of the settings: an edit reads the current value, changes one field and assigns the whole.
template <class Change> void editSettings(SettingsStore &store, Change &&change) {
    AppSettings settings = store.settings();
    std::forward<Change>(change)(settings);
    store.setSettings(std::move(settings));
}

} // namespace kestro
