#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "KestroFinderExtension/FileManagerHost.h"

namespace kestro {

// The file manager as seen from a shell: the paths on the command line are the selection, and the whole disk is
// watched. For scripts and for other file managers' custom actions.
class CommandLineHost final : public FileManagerHost {
public:
    std::vector<Url> mountedVolumes() const override { return {}; }
    std::optional<std::set<Url>> watchedDirectories() const override { return watched_; }
    void setWatchedDirectories(const std::set<Url> &directories) override { watched_ = directories; }

private:
    std::optional<std::set<Url>> watched_;
};

// Runs "menu PATH..." or "invoke ACTION PATH..." and returns the exit status.
int runCommandLine(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err);

} // namespace kestro
