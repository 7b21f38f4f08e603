/*
 * Tests how a child program is started, fed, read and ended by ProcessRunner::run. The call blocks
 * until the child has ended and returns its exit code, its trimmed output and whether time ran
 * out; meanwhile a chunk handler and two lifecycle callbacks report progress. Most tests run a
 * short shell script through runScript, which fills in the defaults, and steer the run by a
 * time-out, a stop token or a signal. Others look at what the child inherits and at what starting
 * it costs this process.
 */
#include "KestroSupport/ProcessRunner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "KestroTesting/ScopedEnvironment.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

const std::filesystem::path shell = "/bin/sh";

// Runs the script with sh -c in the root folder and without extra environment variables. The
// defaults let a test name just the arguments it is about.
ProcessRunner::Output runScript(const std::string &script, std::chrono::duration<double> timeout = 30s,
                                const std::optional<std::string> &input = std::nullopt,
                                std::int64_t outputLimit = ProcessRunner::defaultOutputLimit,
                                const ProcessRunner::ChunkHandler &onChunk = {},
                                const ProcessRunner::Lifecycle &lifecycle = {}, std::stop_token stopToken = {}) {
    return ProcessRunner::run(shell, {"-c", script}, "/", timeout, {}, input, outputLimit, onChunk, lifecycle,
                              std::move(stopToken));
}

// Records the lifecycle calls of one run, from whichever thread they come.
struct LifecycleLog {
    // Guards the events while the run lasts. Tests read them without it after the run has
    // returned, when both calls have been made.
    std::mutex mutex;
    std::vector<std::string> events;

    // The returned callbacks hold a pointer to this log, so the log must outlive the run they are
    // given to.
    ProcessRunner::Lifecycle lifecycle(std::function<void(std::int32_t)> onStarted = {}) {
        return {[this, onStarted](std::int32_t pid) {
                    record("started", pid);
                    // Called after the record is written, so "started" comes first even when the
                    // callback itself brings about the end.
                    if (onStarted) {
                        onStarted(pid);
                    }
                },
                [this](std::int32_t pid) { record("ended", pid); }};
    }
    void record(const char *what, std::int32_t pid) {
        const std::lock_guard lock(mutex);
        events.push_back(std::string(what) + " " + std::to_string(pid));
        // The pid is still reserved for the child when `ended` comes: it has not been reaped yet.
        if (std::string_view(what) == "ended") {
            // WNOWAIT leaves the exit status for the runner to collect. WNOHANG returns at once
            // and leaves the pid at 0 for a child that is still running, which the comparison
            // below would catch.
            siginfo_t info{};
            EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
            EXPECT_EQ(info.si_pid, pid);
        }
    }
};

TEST(ProcessRunnerTest, ReportsExitStatusAndTrimmedDecodedOutput) {
    struct Case {
        const char *script;
        std::int32_t exitCode;
        std::string stdout;
        std::string stderr;
    };
    // Output is trimmed at both ends, and the byte 0xFF, which is invalid in UTF-8, becomes
    // U+FFFD. A child ended by a signal reports the bare signal number, so SIGKILL gives 9 and not
    // the 137 a shell would show.
    const Case cases[] = {
        {"printf '  hello \\n\\n'; printf ' oops\\n' >&2", 0, "hello", "oops"},
        {"printf ' \\t\\n \\r\\n'", 0, "", ""},
        {"printf 'a\\377b'; exit 3", 3, "a\uFFFDb", ""},
        {"kill -KILL $$", SIGKILL, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const auto output = runScript(c.script);
        EXPECT_EQ(output, (ProcessRunner::Output{c.exitCode, c.stdout, c.stderr, false}));
        EXPECT_EQ(output.isSuccess(), c.exitCode == 0);
    }
}

TEST(ProcessRunnerTest, KeepsWholeChunksUpToTheLimitWhileTheHandlerSeesEveryByte) {
    constexpr std::int64_t limit = 100'000;
    std::string seenOut;
    std::string seenErr;
    const auto output = runScript(
        "head -c 400000 /dev/zero | tr '\\0' a; head -c 3000 /dev/zero | tr '\\0' e >&2", 30s, std::nullopt, limit,
        [&](std::string_view chunk, bool isStandardOutput) { (isStandardOutput ? seenOut : seenErr).append(chunk); });

    EXPECT_EQ(seenOut, std::string(400'000, 'a'));
    EXPECT_EQ(seenErr, std::string(3'000, 'e'));
    // Standard output is already over the limit when these bytes are written, yet they are all
    // kept: the limit counts for each stream separately.
    EXPECT_EQ(output.stderr, seenErr);
    // The chunk that crosses the limit is kept whole, so the size may go beyond 100,000; later
    // chunks go to the handler alone.
    EXPECT_GE(static_cast<std::int64_t>(output.stdout.size()), limit);
    EXPECT_LT(output.stdout.size(), 400'000u);
    EXPECT_EQ(output.stdout, std::string(output.stdout.size(), 'a'));

    // With a limit of 0 not even the first chunk is kept.
    EXPECT_EQ(runScript("echo kept", 30s, std::nullopt, 0).stdout, "");
}

TEST(ProcessRunnerTest, BatchedOutputRestsBetweenReadsYetAStopOrTheEndIsSeenAtOnce) {
    // Resting for longer than any run here: after its first read, the output is read again only when the child has
    // ended, in one piece.
    constexpr auto longRest = std::chrono::hours(1);
    // Calls run directly because runScript has no parameter for the rest between reads.
    const auto runBatched = [&](const std::string &script, const ProcessRunner::ChunkHandler &onChunk,
                                std::stop_token stopToken = {}) {
        return ProcessRunner::run(shell, {"-c", script}, "/", 60s, {}, std::nullopt, ProcessRunner::defaultOutputLimit,
                                  onChunk, {}, std::move(stopToken), longRest);
    };

    // Each line is written by a program of its own, so without batching the reader would wake for most of them.
    std::vector<std::string> chunks;
    const auto lines = runBatched("for i in $(seq 100); do /bin/echo $i; done",
                                  [&](std::string_view chunk, bool) { chunks.emplace_back(chunk); });
    std::string expected;
    for (int line = 1; line <= 100; ++line) {
        expected += std::to_string(line) + "\n";
    }
    EXPECT_TRUE(lines.isSuccess());
    // The last newline was trimmed from the output and is put back for the comparison.
    EXPECT_EQ(lines.stdout + "\n", expected);
    // One read when the first output arrives and one after the child has ended; with a very quick
    // child a single read may do.
    EXPECT_LE(chunks.size(), 2u);

    std::stop_source source;
    // The stop is requested from inside the chunk handler, just before the reader would rest for
    // an hour. If it went unnoticed there, the outcome would be a full sleep or the 60 s time-out
    // and not SIGTERM.
    const auto stopped = runBatched(
        "echo first; exec sleep 30", [&](std::string_view, bool) { source.request_stop(); }, source.get_token());
    EXPECT_EQ(stopped, (ProcessRunner::Output{SIGTERM, "first", "", false}));
}

// Ignores SIGTERM in this process while it lives. A child started meanwhile ignores it from its first instruction
// on, where a trap of its own could come after the time-out's signal.
class IgnoredSigterm {
public:
    // An ignored signal stays ignored across exec, which is how the setting reaches the child.
    IgnoredSigterm() : previous_(std::signal(SIGTERM, SIG_IGN)) {}
    ~IgnoredSigterm() { std::signal(SIGTERM, previous_); }
    // A copy would restore the old handler a second time, possibly while the first object still
    // needs SIGTERM ignored.
    IgnoredSigterm(const IgnoredSigterm &) = delete;
    IgnoredSigterm &operator=(const IgnoredSigterm &) = delete;

private:
    void (*previous_)(int);
};

TEST(ProcessRunnerTest, TimeOutStopsTheChildAndKillsItOnlyWhenItIgnoresSigterm) {
    struct Case {
        const char *what;
        double timeoutSeconds;
        bool ignoresSigterm;
        std::int32_t endingSignal;
    };
    const Case cases[] = {
        {"stops", 0.2, false, SIGTERM},
        {"stops at once", 0, false, SIGTERM},
        {"ignores SIGTERM", 0.2, true, SIGKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Filled just for the row that needs it and emptied at the end of the turn, so the other
        // rows run with the normal handling.
        std::optional<IgnoredSigterm> ignored;
        if (c.ignoresSigterm) {
            ignored.emplace();
        }
        // exec puts sleep in the place of the shell, so the signal hits the process that was
        // started and no grandchild is left holding the pipes open.
        const auto output = runScript("exec sleep 30", std::chrono::duration<double>(c.timeoutSeconds));
        EXPECT_TRUE(output.timedOut);
        // The ending signal tells the two ways apart: 15 when SIGTERM was enough, 9 when SIGKILL
        // had to follow.
        EXPECT_EQ(output.exitCode, c.endingSignal);
        EXPECT_FALSE(output.isSuccess());
    }
}

TEST(ProcessRunnerTest, StopTokenEndsTheChildBeforeDuringAndWhilePaused) {
    using Trigger = std::function<void(std::int32_t pid, std::stop_source &)>;
    struct Case {
        const char *name;
        bool stopBeforeRun;
        Trigger onStarted;
    };
    const Case cases[] = {
        {"before the run", true, {}},
        {"from another thread", false,
         [](std::int32_t, std::stop_source &source) {
             // Detached because the callback can't wait for it. The thread holds its own copy of
             // the source, which shares the stop state and keeps it alive.
             std::thread([source]() mutable { source.request_stop(); }).detach();
         }},
        // Paused by SIGSTOP: it must be continued, or SIGTERM would wait and SIGKILL end it instead.
        {"while paused", false,
         [](std::int32_t pid, std::stop_source &source) {
             ::kill(pid, SIGSTOP);
             // Waits until the child has really stopped, as kill returns before that is certain.
             // WNOWAIT leaves the report of the stop for others to collect.
             siginfo_t info{};
             ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT);
             source.request_stop();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source source;
        if (c.stopBeforeRun) {
            source.request_stop();
        }
        LifecycleLog log;
        std::int32_t startedPid = 0;
        // The sleep is shorter than the time-out, so a missed stop would show as exit code 0 after
        // 30 s and not as a time-out.
        const auto output = runScript("exec sleep 30", 60s, std::nullopt, ProcessRunner::defaultOutputLimit, {},
                                      log.lifecycle([&](std::int32_t pid) {
                                          startedPid = pid;
                                          if (c.onStarted) {
                                              c.onStarted(pid, source);
                                          }
                                      }),
                                      source.get_token());

        // A stop isn't reported as a time-out. A token that was stopped beforehand gives the same
        // result: the child is still started and ended, with both lifecycle calls.
        EXPECT_EQ(output, (ProcessRunner::Output{SIGTERM, "", "", false}));
        EXPECT_THAT(log.events,
                    ElementsAre("started " + std::to_string(startedPid), "ended " + std::to_string(startedPid)));
    }
}

TEST(ProcessRunnerTest, FailsToLaunchWithoutCallingTheLifecycle) {
    const auto scratch = std::filesystem::temp_directory_path() / ("runner-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const auto notExecutable = scratch / "plain.txt";
    // Created without the execute bit. The first line would make it a valid script otherwise, so
    // permission is the one thing that is missing.
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    struct Case {
        std::filesystem::path executable;
        std::filesystem::path workingDirectory;
        int error;
    };
    // A missing working folder gives the same code as a missing program, so ENOENT alone doesn't
    // tell which of the two was wrong.
    const Case cases[] = {
        {scratch / "missing-tool", "/", ENOENT},
        {notExecutable, "/", EACCES},
        {shell, scratch / "missing-folder", ENOENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.executable.string() + " in " + c.workingDirectory.string());
        LifecycleLog log;
        try {
            ProcessRunner::run(c.executable, {"-c", "true"}, c.workingDirectory, 30s, {}, std::nullopt,
                               ProcessRunner::defaultOutputLimit, {}, log.lifecycle());
            // Reached when run returns normally; without it, a launch that should have failed
            // would pass unnoticed.
            ADD_FAILURE() << "launched";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code().value(), c.error);
        }
        EXPECT_TRUE(log.events.empty());
    }
    std::filesystem::remove_all(scratch);
}

TEST(ProcessRunnerTest, ChildSeesOnlyItsOwnEnvironmentFolderAndStandardStreams) {
    // The switch that sends a helper's log lines to standard error passes on, as the log of this process goes.
    const testing::ScopedEnvironment given(
        std::map<std::string, std::string>{{"HOME", "/home/ann"}, {"KESTRO_LOG_TO_STDERR", "1"}});
    ::setenv("KESTRO_RUNNER_LEAK", "parent", 1);
    // An ordinary descriptor like this passes through exec, so it would show up in the child's
    // list unless the runner closes it.
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    const auto folder = std::filesystem::temp_directory_path();

    // env prints what it was given, one variable per line, which makes the child's whole
    // environment comparable.
    const auto environment = ProcessRunner::run("/usr/bin/env", {}, "/", 30s, {{"LANG", "C"}, {"EXTRA", "given"}},
                                                std::nullopt, ProcessRunner::defaultOutputLimit);
    const auto descriptors =
        ProcessRunner::run("/bin/ls", {"/proc/self/fd"}, "/", 30s, {}, std::nullopt, ProcessRunner::defaultOutputLimit);
    const auto workingDirectory =
        ProcessRunner::run("/bin/pwd", {}, folder, 30s, {}, std::nullopt, ProcessRunner::defaultOutputLimit);
    ::close(leaked);
    ::unsetenv("KESTRO_RUNNER_LEAK");

    // Beside the two given variables the child gets a fixed PATH and LC_ALL, and HOME and the log
    // switch from this process. The variable set with setenv above isn't in the list, so
    // inheriting everything would fail.
    std::vector<std::string> expected{"PATH=/usr/bin:/bin", "LANG=C",         "LC_ALL=en_US.UTF-8",
                                      "EXTRA=given",        "HOME=/home/ann", "KESTRO_LOG_TO_STDERR=1"};
    // TMPDIR is handed on when this process has it, which depends on where the tests run.
    if (const char *temporary = std::getenv("TMPDIR")) {
        expected.push_back(std::string("TMPDIR=") + temporary);
    }
    std::vector<std::string> lines;
    std::istringstream stream(environment.stdout);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    // The order of the variables carries no meaning and isn't checked.
    EXPECT_THAT(lines, UnorderedElementsAreArray(expected));
    // ls itself holds the listed folder open as descriptor 3.
    EXPECT_EQ(descriptors.stdout, "0\n1\n2\n3");
    EXPECT_EQ(workingDirectory.stdout, folder.string());
}

// The program ignores SIGPIPE for itself; a tool it runs must still end on a pipe that nobody reads, as tools expect.
TEST(ProcessRunnerTest, ChildDoesNotInheritAnIgnoredSigpipe) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const auto output = runScript("awk '/^SigIgn:/ {print $2}' /proc/self/status");
    // Restored before the checks, because a failing ASSERT leaves the test at once.
    std::signal(SIGPIPE, previous);

    ASSERT_TRUE(output.isSuccess()) << output.stderr;
    // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is 13, so bit 12
    // (0x1000) must be clear; awk, started by the shell, would have inherited it.
    EXPECT_EQ(std::stoull(output.stdout, nullptr, 16) & (1ULL << (SIGPIPE - 1)), 0U) << output.stdout;
}

// A tool is started without copying this process's memory: after a copy, every page of a large program would be
// copy-on-write, and its next write to each one a page fault.
TEST(ProcessRunnerTest, StartingAToolLeavesThisProcesssMemoryWritable) {
    constexpr std::size_t pages = 4096;
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = pages * pageSize;
    void *memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    // One fault per page, however the kernel would otherwise group them.
    ::madvise(memory, length, MADV_NOHUGEPAGE);
    // Touches all pages beforehand. Otherwise the first write to each would fault anyway and hide
    // the effect being measured.
    std::memset(memory, 1, length);
    // Counts the minor faults of this thread alone, so other threads of the test program don't add
    // to the number.
    const auto faultsWhileWriting = [&] {
        rusage before{};
        rusage after{};
        ::getrusage(RUSAGE_THREAD, &before);
        std::memset(memory, 2, length);
        ::getrusage(RUSAGE_THREAD, &after);
        return after.ru_minflt - before.ru_minflt;
    };

    ASSERT_TRUE(runScript("true").isSuccess());
    // Measured right after the run and just once: the first write to a copy-on-write page settles
    // it, and a second pass would find nothing.
    const auto faults = faultsWhileWriting();
    ::munmap(memory, length);

    // A copied address space would cost about one fault for each of the 4096 pages. The allowance
    // of 256 leaves room for unrelated faults.
    EXPECT_LT(faults, static_cast<long>(pages / 16));
}

TEST(ProcessRunnerTest, WritesStandardInputWithoutBlockingOrDyingOnAClosedPipe) {
    // 1 MiB is far more than a pipe holds by default on Linux (64 KiB), so it can't be written in
    // one go before the child reads.
    const std::string large(1 << 20, 'x');
    struct Case {
        const char *script;
        std::optional<std::string> input;
        std::string stdout;
    };
    // Without input cat sees the end of its standard input at once and doesn't hang. The last
    // script exits without reading, so writing to it meets a closed pipe, which must neither end
    // this process nor fail the run.
    const Case cases[] = {
        {"cat", std::string("secret\n"), "secret"},
        // Reading and writing at once: a blocking writer would wait for ever on the full pipes.
        {"cat", large, large},
        {"cat", std::nullopt, ""},
        {"exit 0", large, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // The limit of 2 MiB leaves room for the whole 1 MiB to come back.
        const auto output = runScript(c.script, 30s, c.input, 2 << 20);
        EXPECT_EQ(output, (ProcessRunner::Output{0, c.stdout, "", false}));
    }
}

TEST(ProcessRunnerTest, RedactsEveryPasswordArgument) {
    // An argument that starts with -p is masked after those two letters, even when nothing
    // follows, so an empty password looks like any other. Three bullets stand for any length, and
    // -mx9 shows that other switches stay readable.
    EXPECT_THAT(ProcessRunner::redactedArguments({"x", "-psecret", "-mx9", "-p"}),
                ElementsAre("x", "-p\u2022\u2022\u2022", "-mx9", "-p\u2022\u2022\u2022"));
}

} // namespace
} // namespace kestro
