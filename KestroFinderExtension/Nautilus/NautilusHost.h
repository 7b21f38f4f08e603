#pragma once

#include <functional>

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include "KestroFinderExtension/FileManagerHost.h"

namespace kestro {

// Nautilus as the extension's file manager: mounted volumes come from GIO's volume monitor and the mount table;
// Nautilus has no notion of watched folders, so the module keeps the set and offers items only inside it.
class NautilusHost final : public FileManagerHost {
public:
    NautilusHost();
    ~NautilusHost() override;
    NautilusHost(const NautilusHost &) = delete;
    NautilusHost &operator=(const NautilusHost &) = delete;

    // Called on the main loop whenever a volume is mounted, unmounted or renamed. Must not throw.
    void onVolumesChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    std::vector<Url> mountedVolumes() const override;
    std::optional<std::set<Url>> watchedDirectories() const override { return watched_; }
    void setWatchedDirectories(const std::set<Url> &directories) override { watched_ = directories; }

private:
    static void volumeMonitorChanged(GVolumeMonitor *, GMount *, gpointer host);
    static void mountTableChanged(GUnixMountMonitor *, gpointer host);

    GVolumeMonitor *volumeMonitor_;
    // The volume monitor reports only the mounts GIO shows; a drive mounted under /mnt changes the table alone.
    GUnixMountMonitor *mountMonitor_;
    std::function<void()> changed_;
    std::optional<std::set<Url>> watched_;
};

} // namespace kestro
