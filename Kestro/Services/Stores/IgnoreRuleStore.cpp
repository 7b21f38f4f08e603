/*
 * Holds the ignore rules in memory, starting from the file's content or else the defaults. A
 * change goes through `setRules`, which announces it and then saves it.
 */
#include "Services/Stores/IgnoreRuleStore.h"

#include <utility>

namespace kestro {

IgnoreRuleStore::IgnoreRuleStore(const Url &container, ConfigurationPublisher &publisher, QObject *parent)
    : QObject(parent), file_("ignore-rules.json", container, publisher, false) {
    auto loaded = file_.file().load();
    if (auto *value = std::get_if<LoadedJSON<IgnoreRules>>(&loaded)) {
        rules_ = std::move(value->value);
    } else if (std::holds_alternative<CorruptJSON>(loaded)) {
        recoveredFromCorruptFile_ = true;
        Log::config().warning("ignore-rules.json was corrupt; defaults restored");
    }
}

void IgnoreRuleStore::setRules(IgnoreRules rules) {
    if (rules == rules_) {
        return;
    }
    rules_ = std::move(rules);
    // Set after the comparison, so rules that differ from the current ones in the version alone
    // still count as a change.
    rules_.schemaVersion = IgnoreRules::currentSchemaVersion;
    Q_EMIT rulesChanged();
    file_.save(rules_);
}

} // namespace kestro
