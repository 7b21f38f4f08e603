/*
 * Keeps the file manager's menu configuration in memory and on disk. The constructor starts from
 * the standard configuration, which a loadable file then replaces. Both setters edit a copy and
 * hand it to `apply`, the one place that stamps, compares, announces and saves a change.
 */
#include "Services/Stores/FinderConfigStore.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kestro {

FinderConfigStore::FinderConfigStore(const Url &container, ConfigurationPublisher &publisher, Clock clock,
                                     QObject *parent)
    : QObject(parent), file_(FinderMenuConfig::fileName, container, publisher, true), clock_(std::move(clock)),
      config_(FinderMenuConfig::standard(clock_())) {
    auto loaded = file_.file().load();
    if (auto *value = std::get_if<LoadedJSON<FinderMenuConfig>>(&loaded)) {
        config_ = std::move(value->value);
    } else if (std::holds_alternative<CorruptJSON>(loaded)) {
        Log::config().warning("finder.json was corrupt; defaults restored");
    }
    // A corrupt file that could not be moved aside is met again here and left for the next change to replace.
    if (std::holds_alternative<MissingJSON>(file_.file().load())) {
        file_.save(config_);
    }
}

void FinderConfigStore::setWatchesExternalVolumes(bool watches) {
    auto changed = config_;
    changed.watchesExternalVolumes = watches;
    apply(std::move(changed));
}

void FinderConfigStore::setHidden(FinderAction action, bool hidden) {
    auto changed = config_;
    const std::string raw(rawValue(action));
    // Erasing before appending leaves at most one copy of the action: hiding b in [a, b, c] gives
    // [a, c, b].
    std::erase(changed.hiddenActions, raw);
    if (hidden) {
        changed.hiddenActions.push_back(raw);
    }
    apply(std::move(changed));
}

void FinderConfigStore::apply(FinderMenuConfig changed) {
    changed.updatedAt = clock_();
    if (changed == config_) {
        return;
    }
    config_ = std::move(changed);
    // The signal goes out before the save, so a directly connected slot reads the new
    // configuration from `config` while the file has yet to be written.
    Q_EMIT configChanged();
    file_.save(config_);
}

} // namespace kestro
