#pragma once

#include <functional>

#include <QObject>

#include "KestroCore/FinderAction.h"
#include "KestroCore/FinderMenuConfig.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/ConfigurationFile.h"

namespace kestro {

// The file manager's menu configuration, "finder.json": written by the main program alone, from the first start on,
// and announced to the extension after every save.
class FinderConfigStore : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<Date()>;

    // `publisher` must outlive the store. Loads the file and writes the configuration at once when it is missing.
    FinderConfigStore(const Url &container, ConfigurationPublisher &publisher, Clock clock = &kestro::now,
                      QObject *parent = nullptr);

    const FinderMenuConfig &config() const { return config_; }

    // Each call stamps the configuration with the current time, so a call at a later instant saves even when the
    // switch itself is unchanged.
    void setWatchesExternalVolumes(bool watches);
    // Hiding moves the action to the end of the hidden list; showing removes every copy of it.
    void setHidden(FinderAction action, bool hidden);

Q_SIGNALS:
    void configChanged();

private:
    void apply(FinderMenuConfig changed);

    ConfigurationFile<FinderMenuConfig> file_;
    Clock clock_;
    FinderMenuConfig config_;
};

} // namespace kestro
