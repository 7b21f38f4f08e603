#pragma once

#include <QObject>

#include "KestroSupport/Url.h"
#include "Services/Stores/ConfigurationFile.h"
#include "Services/Stores/IgnoreRules.h"

namespace kestro {

// The ignore rules, saved to "ignore-rules.json" on every change. The file-manager extension does not use them, so
// changes are not announced.
class IgnoreRuleStore : public QObject {
    Q_OBJECT

public:
    // `publisher` must outlive the store. Loads the file; writes nothing.
    IgnoreRuleStore(const Url &container, ConfigurationPublisher &publisher, QObject *parent = nullptr);

    const IgnoreRules &rules() const { return rules_; }
    // When the rules differ from the current ones, takes them with the current schema version and saves them.
    void setRules(IgnoreRules rules);
    // Whether the file was unreadable at start-up and the defaults took its place.
    bool recoveredFromCorruptFile() const { return recoveredFromCorruptFile_; }

Q_SIGNALS:
    void rulesChanged();

private:
    ConfigurationFile<IgnoreRules> file_;
    bool recoveredFromCorruptFile_ = false;
    IgnoreRules rules_;
};

} // namespace kestro
