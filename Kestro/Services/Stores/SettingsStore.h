#pragma once

#include <QObject>

#include "Services/Stores/AppSettings.h"
#include "Services/Stores/ConfigurationFile.h"

namespace kestro {

// The user's preferences for the whole program. Every real change is written to "settings.json" at once and
// announced to the file-manager extension.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    // Loads "settings.json"; never fails. `publisher` must outlive the store.
    SettingsStore(const Url &container, ConfigurationPublisher &publisher, QObject *parent = nullptr);

    const AppSettings &settings() const { return settings_; }
    // Assigning the current value changes nothing: no signal, no write.
    void setSettings(AppSettings settings);

    // "settings.json" was unreadable at start-up and the defaults were taken.
    bool recoveredFromCorruptFile() const { return recoveredFromCorruptFile_; }

Q_SIGNALS:
    void settingsChanged();

private:
    ConfigurationFile<AppSettings> file_;
    bool recoveredFromCorruptFile_ = false;
    AppSettings settings_;
};

} // namespace kestro
