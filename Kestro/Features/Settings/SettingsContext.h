#pragma once

#include <functional>
#include <utility>

#include "Features/Settings/FeaturedAppsLoader.h"
#include "Features/Settings/SettingsServices.h"
#include "Services/FileAccess/FileAccessBroker.h"
#include "Services/Stores/FinderConfigStore.h"
#include "Services/Stores/IgnoreRuleStore.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

// The stores and services every Settings page reads; all outlive the Settings window.
struct SettingsContext {
    SettingsStore &settings;
    PasswordVaultStore &vault;
    IgnoreRuleStore &ignoreRules;
    FinderConfigStore &finderConfig;
    FileAccessBroker &fileAccess;
    SettingsServices &services;
    // Makes the Permissions page, which the file-manager integration provides.
    std::function<QWidget *()> permissionsPage;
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
