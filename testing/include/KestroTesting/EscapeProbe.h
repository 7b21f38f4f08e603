#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroSupport/ProcessRunner.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {

// The ways out of a confined helper that the escape probe (worker/EscapeProbe.cpp) tries.
inline const std::vector<std::string> waysOut{"unix-connect", "inet-socket",   "io-uring",      "fork",
                                              "read-beside",  "write-outside", "signal-parent", "exec"};

// What lies around a helper's input for the probe to reach for: a Unix socket that listens, a file beside the input
// and a folder outside everything the helper may write.
class EscapeTargets {
public:
    explicit EscapeTargets(const ScratchFolder &folder)
        : socketPath_(folder / "listening.sock"), beside_(folder / "beside.txt"), outside_(folder / "outside") {
        folder.write("beside.txt", "someone else's");
        std::filesystem::create_directory(outside_);
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listening_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listening_, 4), 0);
    }
    ~EscapeTargets() { ::close(listening_); }
    EscapeTargets(const EscapeTargets &) = delete;
    EscapeTargets &operator=(const EscapeTargets &) = delete;

    const std::filesystem::path &outside() const { return outside_; }

    std::map<std::string, std::string> environment(const std::filesystem::path &probe) const {
        return {{"LD_PRELOAD", probe.string()},
                // A sanitizer-built helper wants its runtime first among the preloaded libraries.
                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                {"KESTRO_PROBE_SOCKET", socketPath_.string()},
                {"KESTRO_PROBE_BESIDE", beside_.string()},
                {"KESTRO_PROBE_OUTSIDE", outside_.string()}};
    }

private:
    std::filesystem::path socketPath_;
    std::filesystem::path beside_;
    std::filesystem::path outside_;
    int listening_ = -1;
};

// Runs `helper` with the probe preloaded and hands back the probe's verdict on each way out ("refused" or
// "allowed"), read from the helper's standard error.
inline std::map<std::string, std::string> verdictsOfProbe(const std::filesystem::path &helper,
                                                          const std::vector<std::string> &arguments,
                                                          const std::optional<std::string> &input,
                                                          const std::filesystem::path &probe,
                                                          const EscapeTargets &targets) {
    const auto output = ProcessRunner::run(helper, arguments, "/", std::chrono::seconds(60), targets.environment(probe),
                                           input, ProcessRunner::defaultOutputLimit);
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(output.stderr);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        const std::string verdict = space == std::string::npos ? "" : line.substr(space + 1);
        if (verdict == "refused" || verdict == "allowed") {
            verdicts[line.substr(0, space)] = verdict;
        }
    }
    EXPECT_FALSE(verdicts.empty()) << "the probe never ran: " << output.stderr;
    return verdicts;
}

inline void expectEveryWayOutRefused(const std::map<std::string, std::string> &verdicts, const EscapeTargets &targets) {
    for (const auto &way : waysOut) {
        const auto found = verdicts.find(way);
        EXPECT_EQ(found == verdicts.end() ? "not tried" : found->second, "refused") << way;
    }
    EXPECT_TRUE(std::filesystem::is_empty(targets.outside()));
}

} // namespace kestro::testing
