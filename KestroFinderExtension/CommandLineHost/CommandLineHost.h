#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "KestroFinderExtension/ExternalVolumes.h"
#include "KestroFinderExtension/FileManagerHost.h"

namespace kestro {

// The file manager as seen from a shell: the paths on the command line are the selection, and the mounted volumes
// are those of the mount table. For scripts and for other file managers' custom actions.
class CommandLineHost final : public FileManagerHost {
public:
    std::vector<Url> mountedVolumes() const override { return ExternalVolumes::mounted(); }
    std::optional<std::set<Url>> watchedDirectories() const override { return watched_; }
    void setWatchedDirectories(const std::set<Url> &directories) override { watched_ = directories; }

private:
    std::optional<std::set<Url>> watched_;
};

// Runs "menu PATH..." or "invoke ACTION PATH..." and returns the exit status: 0 done, 1 the request could not be
// written, 2 a path that cannot be resolved or an action not offered for the paths, 64 a usage error.
int runCommandLine(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err);

} // namespace kestro
