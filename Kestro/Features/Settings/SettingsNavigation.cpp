/*
 * Holds the requested page and emits pageChanged once the new value is stored.
 */
#include "Features/Settings/SettingsNavigation.h"

namespace kestro {

void SettingsNavigation::setPage(std::optional<SettingsPage> page) {
    if (page == page_) {
        return;
    }
    page_ = page;
    Q_EMIT pageChanged();
}

} // namespace kestro
