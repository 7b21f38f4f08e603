/*
 * Holds the preferences in memory, starting from the file's content or else the defaults, and
 * takes a new value only when it differs from the current one.
 */
#include "Services/Stores/SettingsStore.h"

#include <utility>
#include <variant>

namespace kestro {

SettingsStore::SettingsStore(const Url &container, ConfigurationPublisher &publisher, QObject *parent)
    : QObject(parent), file_("settings.json", container, publisher, true) {
    auto loaded = file_.file().load();
    if (auto *value = std::get_if<LoadedJSON<AppSettings>>(&loaded)) {
        settings_ = std::move(value->value);
    } else if (std::holds_alternative<CorruptJSON>(loaded)) {
        recoveredFromCorruptFile_ = true;
        Log::config().warning("settings.json was corrupt; defaults restored");
    }
}

void SettingsStore::setSettings(AppSettings settings) {
    if (settings == settings_) {
        return;
    }
    settings_ = std::move(settings);
    settings_.schemaVersion = 1;
    // Saving comes before the signal, so a slot runs after the new settings have been handed to
    // the file.
    file_.save(settings_);
    Q_EMIT settingsChanged();
}

} // namespace kestro
