/*
 * Maps a page to its localisation key and to its symbol name.
 */
#include "Features/Settings/SettingsPage.h"

namespace kestro {

std::string titleKey(SettingsPage page) {
    // The Vault page, for example, gives "settings.sidebar.vault".
    return "settings.sidebar." + std::string(rawValue(page));
}

std::string_view symbol(SettingsPage page) {
    switch (page) {
    case SettingsPage::general:
        return "gear";
    case SettingsPage::extract:
        return "arrow.down.doc";
    case SettingsPage::compress:
        return "archivebox";
    case SettingsPage::performance:
        return "gauge.with.dots.needle.67percent";
    case SettingsPage::vault:
        return "key";
    case SettingsPage::finder:
        return "menubar.rectangle";
    case SettingsPage::permissions:
        return "lock.shield";
    case SettingsPage::apps:
        return "sparkles";
    case SettingsPage::about:
        return "info.circle";
    }
    // Reached only by a value outside the enumeration; without it the function would then end with
    // no return value.
    return "info.circle";
}

} // namespace kestro
