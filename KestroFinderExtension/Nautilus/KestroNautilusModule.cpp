// The Nautilus 43 extension module (extension API 4): a menu provider over the extension's core. It only converts
// between Nautilus's objects and the core's values; every decision is the core's. No C++ exception may leave a
// function that Nautilus or GLib calls: it would end the file manager.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
// The module entry points are declared without C linkage for C++ callers.
extern "C" {
#include <nautilus-extension.h>
}

#include "KestroCore/ContextResolver.h"
#include "KestroCore/FinderMenuKind.h"
#include "KestroFinderExtension/FinderSync.h"
#include "KestroFinderExtension/ProcessProgramLauncher.h"
#include "KestroSupport/AppGroup.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/SessionBusNotifications.h"
#include "NautilusHost.h"

namespace {

using namespace kestro;

struct ModuleState {
    std::unique_ptr<DistributedNotifications> notifications;
    NautilusHost host;
    std::unique_ptr<FinderSync> extension;
};

std::unique_ptr<ModuleState> state;
GType providerType = 0;

// The key of the menu item's own copy of what it dispatches.
constexpr const char *itemKey = "kestro-menu-item";

// Logs the exception being handled; the message is left out, since it may carry a file name.
void logFailure(const char *place) noexcept {
    try {
        Log::finder().error(std::string(place) + " stopped by an exception");
    } catch (...) {
    }
}

template <typename Body> void guarded(const char *place, Body &&body) noexcept {
    try {
        body();
    } catch (...) {
        logFailure(place);
    }
}

std::unique_ptr<DistributedNotifications> sessionBus() {
    try {
        return std::make_unique<SessionBusNotifications>();
    } catch (const NotificationBusUnavailable &) {
        return nullptr;
    }
}

// Always deferred to Nautilus's main loop, even when called on the main thread.
void postToMainLoop(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            guarded("Posted task", [data] { (*static_cast<std::function<void()> *>(data))(); });
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void volumesChanged() noexcept {
    guarded("Volume change", [] {
        if (state) {
            state->extension->volumesChanged();
        }
    });
}

void activate(NautilusMenuItem *menuItem, gpointer) {
    guarded("Click", [menuItem] {
        const auto *item = static_cast<const HostMenuItem *>(g_object_get_data(G_OBJECT(menuItem), itemKey));
        if (state && item != nullptr) {
            state->extension->performAction(*item);
        }
    });
}

// The title as GTK shows it: valid UTF-8 (a name in another encoding gets replacement characters) with every
// underscore doubled, since a single one marks a mnemonic.
std::string labelFor(const std::string &title) {
    const std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(title.c_str(), static_cast<gssize>(title.size())), g_free);
    std::string label;
    for (const char *character = valid.get(); *character != '\0'; ++character) {
        label += *character;
        if (*character == '_') {
            label += '_';
        }
    }
    return label;
}

// The local paths of the selection, or none when an item is not a local file. Stops one item past the largest
// selection the extension serves, so a selection of thousands costs no more than that. The file info knows
// whether each item is a folder, so nothing here waits on the disk.
std::optional<std::vector<Url>> selectionOf(GList *files) {
    std::vector<Url> urls;
    for (GList *entry = files; entry != nullptr && urls.size() <= ContextResolver::maximumSelection;
         entry = entry->next) {
        auto *info = NAUTILUS_FILE_INFO(entry->data);
        GFile *location = nautilus_file_info_get_location(info);
        char *path = location != nullptr ? g_file_get_path(location) : nullptr;
        if (location != nullptr) {
            g_object_unref(location);
        }
        if (path == nullptr) {
            return std::nullopt;
        }
        const std::unique_ptr<char, decltype(&g_free)> owned(path, g_free);
        urls.push_back(Url::fileUrl(path, nautilus_file_info_is_directory(info)));
    }
    return urls;
}

GList *menuItemsFor(GList *files) {
    if (!state) {
        return nullptr;
    }
    const auto urls = selectionOf(files);
    const auto menu =
        urls ? state->extension->menu(static_cast<int>(FinderMenuKind::contextualMenuForItems), *urls) : std::nullopt;
    if (!menu) {
        return nullptr;
    }
    GList *items = nullptr;
    try {
        for (const HostMenuItem &item : *menu) {
            const std::string name = "Kestro::" + std::string(rawValue(item.action));
            NautilusMenuItem *menuItem =
                nautilus_menu_item_new(name.c_str(), labelFor(item.title).c_str(), nullptr, nullptr);
            items = g_list_append(items, menuItem);
            g_object_set_data_full(G_OBJECT(menuItem), itemKey, new HostMenuItem(item),
                                   [](gpointer data) { delete static_cast<HostMenuItem *>(data); });
            g_signal_connect(menuItem, "activate", G_CALLBACK(activate), nullptr);
        }
    } catch (...) {
        g_list_free_full(items, g_object_unref);
        throw;
    }
    return items;
}

GList *getFileItems(NautilusMenuProvider *, GList *files) {
    try {
        return menuItemsFor(files);
    } catch (...) {
        logFailure("Menu");
        return nullptr;
    }
}

void initializeMenuProvider(gpointer interface, gpointer) {
    static_cast<NautilusMenuProviderInterface *>(interface)->get_file_items = getFileItems;
}

void registerProviderType(GTypeModule *module) {
    const GTypeInfo info{sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                         sizeof(GObject),      0,       nullptr, nullptr};
    providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "KestroMenuProvider", &info, GTypeFlags(0));
    const GInterfaceInfo menuProvider{initializeMenuProvider, nullptr, nullptr};
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

// The program a click starts: the installed one, unless the file manager was started with another named in
// KESTRO_PROGRAM (an absolute path: a build tree's program, or a test's stand-in).
std::filesystem::path programToStart() {
    const char *named = std::getenv("KESTRO_PROGRAM");
    if (named != nullptr && std::filesystem::path(named).is_absolute()) {
        return named;
    }
    return KESTRO_PROGRAM_PATH;
}

void start() {
    auto created = std::make_unique<ModuleState>();
    created->notifications = sessionBus();
    created->extension = std::make_unique<FinderSync>(
        created->host,
        FinderSyncEnvironment{AppGroup::containerURL(), created->notifications.get(), postToMainLoop,
                              std::make_shared<ProcessProgramLauncher>(programToStart()), KESTRO_BUILD_VERSION});
    created->host.onVolumesChanged(volumesChanged);
    state = std::move(created);
}

} // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule *module) {
    guarded("Start", [module] {
        registerProviderType(module);
        start();
    });
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {
    guarded("Shutdown", [] { state.reset(); });
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType **types, int *num_types) {
    *types = &providerType;
    *num_types = providerType != 0 ? 1 : 0;
}

} // extern "C"
