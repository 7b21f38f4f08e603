#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Runs one child process to its end: feeds it optional standard input, keeps both output streams up to a limit
// while reporting every chunk, and stops it when the time-out expires or the stop token is triggered. Logs
// nothing; callers log `redactedArguments`.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    static constexpr std::int64_t defaultOutputLimit = 256000;

    struct Output {
        std::int32_t exitCode = 0; // the exit status, or the number of the signal that ended the child
        std::string stdout;        // UTF-8 (invalid bytes replaced), without surrounding white space
        std::string stderr;
        bool timedOut = false;

        bool isSuccess() const { return exitCode == 0 && !timedOut; }
        bool operator==(const Output &) const = default;
    };

    // Both are called on the running thread, `started` right after the launch and `ended` once the child has
    // ended but before it is reaped, so its pid cannot have been reused while a caller still holds it.
    struct Lifecycle {
        std::function<void(std::int32_t pid)> started;
        std::function<void(std::int32_t pid)> ended;
    };

    // Every chunk as it arrives, kept or not; the flag is true for standard output, false for standard error.
    using ChunkHandler = std::function<void(std::string_view chunk, bool isStandardOutput)>;

    // The whole environment a child starts with: PATH, HOME, LANG, LC_ALL and TMPDIR, nothing of the session (no bus
    // address, display or runtime folder). A helper of ours logs where this program does: the variable that sends the
    // log to standard error is passed on when it is set.
    static std::map<std::string, std::string> freshEnvironment();

    // Blocks the calling thread until the child has ended and been reaped. The child's environment is
    // `freshEnvironment()` with `environment` applied over it. Each output stream
    // keeps whole chunks until it holds `outputLimit` bytes. On time-out or stop the child is continued, sent
    // SIGTERM and, if it is still there 2 seconds later, SIGKILL; the run then still returns its `Output`. The
    // time-out counts wall-clock time, time spent paused (stopped) included.
    // With `outputBatching`, output that comes in small pieces is read at most once per that interval, so that a
    // child writing a line at a time does not wake this thread for every line; a child's end and a stop are still
    // seen at once, and output that fills whole chunks is read as fast as it comes.
    // Throws std::system_error only when the child cannot be started (for example ENOENT for a missing
    // program); no lifecycle callback is made then.
    static Output run(const std::filesystem::path &executable, const std::vector<std::string> &arguments,
                      const std::filesystem::path &workingDirectory, std::chrono::duration<double> timeout,
                      const std::map<std::string, std::string> &environment, const std::optional<std::string> &input,
                      std::int64_t outputLimit, const ChunkHandler &onChunk = {}, const Lifecycle &lifecycle = {},
                      std::stop_token stopToken = {}, std::chrono::milliseconds outputBatching = {});

    // Every argument that begins with "-p" becomes "-p•••", so that passwords never reach a log line.
    static std::vector<std::string> redactedArguments(const std::vector<std::string> &arguments);
};

} // namespace kestro
