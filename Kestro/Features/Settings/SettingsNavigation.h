#pragma once

#include <optional>

#include <QObject>

#include "Features/Settings/SettingsPage.h"

namespace kestro {

// The page most recently requested from outside the Settings window. Main thread only.
class SettingsNavigation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<SettingsPage> page() const { return page_; }
    // Requesting the page already requested notifies nobody.
    void setPage(std::optional<SettingsPage> page);

Q_SIGNALS:
    void pageChanged();

private:
    std::optional<SettingsPage> page_;
};

} // namespace kestro
