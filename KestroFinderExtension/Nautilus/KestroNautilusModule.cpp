// The Nautilus 43 extension module (extension API 4): a menu provider over the extension's core. It only converts
// between Nautilus's objects and the core's values; every decision is the core's.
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
            (*static_cast<std::function<void()> *>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void volumesChanged(GVolumeMonitor *, GMount *, gpointer) {
    if (state) {
        state->extension->volumesChanged();
    }
}

void activate(NautilusMenuItem *, gpointer tag) {
    if (state) {
        state->extension->performAction(GPOINTER_TO_INT(tag));
    }
}

// The local paths of the selection, or none when an item is not a local file. Stops one item past the largest
// selection the extension serves, so a selection of thousands costs no more than that.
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
        urls.push_back(Url::fileUrl(path, nautilus_file_info_is_directory(info)));
        g_free(path);
    }
    return urls;
}

GList *getFileItems(NautilusMenuProvider *, GList *files) {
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
    for (const HostMenuItem &item : *menu) {
        const std::string name = "Kestro::" + std::string(rawValue(item.action));
        NautilusMenuItem *menuItem = nautilus_menu_item_new(name.c_str(), item.title.c_str(), nullptr, nullptr);
        g_signal_connect(menuItem, "activate", G_CALLBACK(activate), GINT_TO_POINTER(item.tag));
        items = g_list_append(items, menuItem);
    }
    return items;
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

} // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule *module) {
    registerProviderType(module);
    auto created = std::make_unique<ModuleState>();
    created->notifications = sessionBus();
    created->extension = std::make_unique<FinderSync>(
        created->host,
        FinderSyncEnvironment{AppGroup::containerURL(), created->notifications.get(), postToMainLoop,
                              std::make_shared<ProcessProgramLauncher>(KESTRO_PROGRAM_PATH), KESTRO_BUILD_VERSION});
    for (const char *signal : {"mount-added", "mount-removed", "mount-changed"}) {
        g_signal_connect(created->host.volumeMonitor(), signal, G_CALLBACK(volumesChanged), nullptr);
    }
    state = std::move(created);
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {
    if (state) {
        g_signal_handlers_disconnect_by_func(state->host.volumeMonitor(), reinterpret_cast<gpointer>(volumesChanged),
                                             nullptr);
    }
    state.reset();
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType **types, int *num_types) {
    *types = &providerType;
    *num_types = 1;
}

} // extern "C"
