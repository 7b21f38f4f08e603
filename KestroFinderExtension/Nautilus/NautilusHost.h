#pragma once

#include <gio/gio.h>

#include "KestroFinderExtension/FileManagerHost.h"

namespace kestro {

// Nautilus as the extension's file manager: mounted volumes come from GIO's volume monitor; Nautilus has no notion
// of watched folders, so the module keeps the set and offers items only inside it.
class NautilusHost final : public FileManagerHost {
public:
    NautilusHost();
    ~NautilusHost() override;
    NautilusHost(const NautilusHost &) = delete;
    NautilusHost &operator=(const NautilusHost &) = delete;

    GVolumeMonitor *volumeMonitor() const { return monitor_; }

    std::vector<Url> mountedVolumes() const override;
    std::optional<std::set<Url>> watchedDirectories() const override { return watched_; }
    void setWatchedDirectories(const std::set<Url> &directories) override { watched_ = directories; }

private:
    GVolumeMonitor *monitor_;
    std::optional<std::set<Url>> watched_;
};

} // namespace kestro
