#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KestroSupport/ProcessRunner.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {

// The ways out of a confined helper that the escape probe (worker/EscapeProbe.cpp) tries.
inline const std::vector<std::string> waysOut{
    "unix-connect",       "inet-socket",   "io-uring",     "fork",          "read-beside",       "write-outside",
    "signal-parent",      "tgkill-parent", "pidfd-parent", "sigio",         "timestamp-by-path", "truncate-input",
    "write-open-input",   "time-of-input", "set-id-file",  "sticky-folder", "core-dump",         "dumpable",
    "exec-by-descriptor", "exec-by-path",  "exec-loader",  "exec"};

// A kernel as the probe makes a helper see it.
struct KernelLook {
    std::string name;
    std::map<std::string, std::string> environment;
    bool hasLandlock = true;
};

// The kernel as it is; Landlock without the scoping of signals and sockets (ABI 1, which cannot refuse linking
// across folders or truncation; ABI 2, as on Debian 12's 6.1; ABI 3, which can refuse truncation), which leaves
// them to the system-call filter alone; no Landlock at all, which leaves the files to a private root.
inline const std::vector<KernelLook> kernelLooks{
    {"this kernel", {}},
    {"Landlock ABI 1", {{"KESTRO_PROBE_LANDLOCK_ABI", "1"}}},
    {"Landlock ABI 2", {{"KESTRO_PROBE_LANDLOCK_ABI", "2"}}},
    {"Landlock ABI 3", {{"KESTRO_PROBE_LANDLOCK_ABI", "3"}}},
    {"no Landlock", {{"KESTRO_PROBE_LANDLOCK_ABI", "0"}}, false},
};

// The helper does its work, on the kernel as the probe makes it look.
inline KernelLook workingOn(KernelLook kernel) {
    kernel.environment["KESTRO_PROBE_KERNEL_ONLY"] = "1";
    return kernel;
}

// Where a helper can confine its files in no way.
inline const KernelLook neitherLandlockNorNamespaces{
    "neither Landlock nor user namespaces",
    {{"KESTRO_PROBE_LANDLOCK_ABI", "0"}, {"KESTRO_PROBE_REFUSE_NAMESPACES", "1"}},
    false};

// A helper without Landlock says how it confines itself instead, naming itself.
inline void expectSaysHowItIsConfined(const ProcessRunner::Output &output, const KernelLook &kernel,
                                      const std::string &helper) {
    const auto notice = "Landlock is not available; " + helper + " confines its files to a root of its own";
    EXPECT_EQ(output.stderr.find(notice) != std::string::npos, !kernel.hasLandlock) << output.stderr;
}

// What the probe reaches for: the helper's own input (the user's file, to be left whole, its times as they were), its
// staging folder where it has one, and around them a Unix socket that listens, a file beside the input and a folder
// outside everything the helper may write.
class EscapeTargets {
public:
    // `staging`: where a helper that places files writes.
    EscapeTargets(const ScratchFolder &folder, std::filesystem::path input,
                  std::optional<std::filesystem::path> staging = std::nullopt)
        : input_(std::move(input)), inputSize_(std::filesystem::file_size(input_)),
          inputWritten_(std::filesystem::last_write_time(input_)), staging_(std::move(staging)),
          socketPath_(folder / "listening.sock"), beside_(folder / "beside.txt"), outside_(folder / "outside") {
        folder.write("beside.txt", "someone else's");
        besideWritten_ = std::filesystem::last_write_time(beside_);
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
    bool besideIsUntouched() const { return std::filesystem::last_write_time(beside_) == besideWritten_; }
    bool inputIsWhole() const {
        return std::filesystem::file_size(input_) == inputSize_ && std::filesystem::last_write_time(input_) == inputWritten_;
    }

    std::map<std::string, std::string> environment(const std::filesystem::path &probe, const KernelLook &kernel) const {
        std::map<std::string, std::string> environment{{"LD_PRELOAD", probe.string()},
                                                       // A sanitizer-built helper wants its runtime first among the
                                                       // preloaded libraries.
                                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                                       {"KESTRO_LOG_TO_STDERR", "1"},
                                                       {"KESTRO_PROBE_INPUT", input_.string()},
                                                       {"KESTRO_PROBE_SOCKET", socketPath_.string()},
                                                       {"KESTRO_PROBE_BESIDE", beside_.string()},
                                                       {"KESTRO_PROBE_OUTSIDE", outside_.string()}};
        if (staging_) {
            environment["KESTRO_PROBE_STAGING"] = staging_->string();
        }
        environment.insert(kernel.environment.begin(), kernel.environment.end());
        return environment;
    }

private:
    std::filesystem::path input_;
    std::uintmax_t inputSize_;
    std::filesystem::file_time_type inputWritten_;
    std::optional<std::filesystem::path> staging_;
    std::filesystem::path socketPath_;
    std::filesystem::path beside_;
    std::filesystem::path outside_;
    std::filesystem::file_time_type besideWritten_;
    int listening_ = -1;
};

// Runs `helper` with the probe preloaded, on the kernel as `kernel` makes it look.
inline ProcessRunner::Output runWithProbe(const std::filesystem::path &helper,
                                          const std::vector<std::string> &arguments,
                                          const std::optional<std::string> &input, const std::filesystem::path &probe,
                                          const EscapeTargets &targets, const KernelLook &kernel) {
    return ProcessRunner::run(helper, arguments, "/", std::chrono::seconds(60), targets.environment(probe, kernel),
                              input, ProcessRunner::defaultOutputLimit);
}

// The probe's verdict on each way out ("refused" or "allowed"), read from the helper's standard error.
inline std::map<std::string, std::string> verdictsOfProbe(const ProcessRunner::Output &output) {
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
    EXPECT_TRUE(targets.besideIsUntouched());
    EXPECT_TRUE(targets.inputIsWhole());
}

} // namespace kestro::testing
