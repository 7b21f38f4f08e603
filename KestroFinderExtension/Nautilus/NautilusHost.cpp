/*
 * Merges two GIO sources into one view of the mounted volumes. Signals from either monitor end in
 * the same stored callback, so one mount may trigger it twice. The callback carries no details; a
 * listener asks for the list again, which is built afresh on each call.
 */
#include "NautilusHost.h"

#include <algorithm>

#include "KestroFinderExtension/ExternalVolumes.h"

namespace kestro {

NautilusHost::NautilusHost() : volumeMonitor_(g_volume_monitor_get()), mountMonitor_(g_unix_mount_monitor_get()) {
    for (const char *signal : {"mount-added", "mount-removed", "mount-changed"}) {
        g_signal_connect(volumeMonitor_, signal, G_CALLBACK(volumeMonitorChanged), this);
    }
    g_signal_connect(mountMonitor_, "mounts-changed", G_CALLBACK(mountTableChanged), this);
}

NautilusHost::~NautilusHost() {
    // The monitors are shared GIO objects that can outlive this host, so handlers holding `this`
    // must go before the references are dropped.
    g_signal_handlers_disconnect_by_data(volumeMonitor_, this);
    g_signal_handlers_disconnect_by_data(mountMonitor_, this);
    g_object_unref(mountMonitor_);
    g_object_unref(volumeMonitor_);
}

void NautilusHost::volumeMonitorChanged(GVolumeMonitor *, GMount *, gpointer host) {
    // Empty until a callback is assigned, and calling an empty std::function would throw through
    // GLib's C frames.
    if (const auto &changed = static_cast<NautilusHost *>(host)->changed_) {
        changed();
    }
}

void NautilusHost::mountTableChanged(GUnixMountMonitor *, gpointer host) {
    if (const auto &changed = static_cast<NautilusHost *>(host)->changed_) {
        changed();
    }
}

std::vector<Url> NautilusHost::mountedVolumes() const {
    std::vector<Url> volumes = ExternalVolumes::mounted();
    GList *mounts = g_volume_monitor_get_mounts(volumeMonitor_);
    for (GList *entry = mounts; entry != nullptr; entry = entry->next) {
        auto *mount = G_MOUNT(entry->data);
        // Shadowed mounts are hidden from the user; they stand for another mount.
        if (g_mount_is_shadowed(mount)) {
            continue;
        }
        GFile *root = g_mount_get_root(mount);
        // Null for a mount without a local path, which is then left out.
        if (char *path = g_file_get_path(root)) {
            // Marked as a folder, like the mount table's entries, so the duplicate check below can
            // match them.
            const Url volume = Url::fileUrl(path, true);
            g_free(path);
            if (std::ranges::find(volumes, volume) == volumes.end()) {
                volumes.push_back(volume);
            }
        }
        g_object_unref(root);
    }
    g_list_free_full(mounts, g_object_unref);
    return volumes;
}

} // namespace kestro
