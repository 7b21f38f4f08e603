#include "NautilusHost.h"

namespace kestro {

NautilusHost::NautilusHost() : monitor_(g_volume_monitor_get()) {}

NautilusHost::~NautilusHost() {
    g_object_unref(monitor_);
}

std::vector<Url> NautilusHost::mountedVolumes() const {
    std::vector<Url> volumes;
    GList *mounts = g_volume_monitor_get_mounts(monitor_);
    for (GList *entry = mounts; entry != nullptr; entry = entry->next) {
        auto *mount = G_MOUNT(entry->data);
        // Shadowed mounts are hidden from the user; they stand for another mount.
        if (g_mount_is_shadowed(mount)) {
            continue;
        }
        GFile *root = g_mount_get_root(mount);
        if (char *path = g_file_get_path(root)) {
            volumes.push_back(Url::fileUrl(path, true));
            g_free(path);
        }
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    return volumes;
}

} // namespace kestro
