/*
 * Drives the 7-Zip command line tool as a child process to list, test, extract and read out
 * archives. The operations build the tool's arguments and a reach, meaning the files it reads and
 * the folder it writes, and then all go through runReading. That method finds the tool, joins
 * cancellation and the pausable time-out into one stop signal, hands the output on as it arrives
 * and waits for the end. Entry names travel in list files inside a private folder, which has to
 * outlive the run. Listing turns a failed run into a thrown error, while the other operations
 * return the exit code and the text.
 */
#include "KestroEngine/SevenZipDriver.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <thread>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/EngineDefaults.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/SevenZipArguments.h"
#include "KestroEngine/SevenZipListParser.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/ProcessRunner.h"
#include "KestroSupport/Uuid.h"
#include "SevenZip/OutputHeadAndTail.h"
#include "SevenZip/SevenZipProgressParser.h"
#include "Worker/Confinement.h"

namespace kestro {

namespace {

constexpr std::size_t outputTailLength = 65536;
// The tool as the confinement's messages name it.
const std::string toolName = "the 7-Zip tool";
// How often the watchdog reads the clock and the pause state. A time-out can be noticed about this
// much late, and a pause that starts and ends between two readings counts as running time.
constexpr auto watchdogInterval = std::chrono::milliseconds(100);
// The tool writes a line for every file it handles; progress needs no more than a few readings a second, and each
// wake-up of the reading thread costs the tool a switch of processor.
constexpr auto outputBatching = std::chrono::milliseconds(20);
// The runner's own clock would count paused time; the watchdog below owns the time-out instead.
constexpr std::chrono::duration<double> unboundedTimeout = std::chrono::hours(24 * 365);

// Errors raised through here carry -1 in the place of an exit code, since no exit status of the
// tool stands behind them.
ArchiveError sevenZipFailure(std::string detail) {
    return ArchiveError::engineFailed(EngineID::sevenZip, -1, std::move(detail));
}

// Stops the run once it has been running, pauses not counted, for longer than the time-out.
class PausableTimeout {
public:
    // The thread starts during construction, so the limit counts from there and not from the
    // launch of the process. It captures this, so the object has to stay where it is; the atomic
    // member already rules out copying and moving.
    PausableTimeout(double seconds, JobControl *control, std::stop_source stopper, SevenZipDriver::Clock clock)
        : thread_([this, seconds, control, stopper, clock = std::move(clock)](std::stop_token finished) mutable {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::chrono::duration<double> active{0};
              auto previous = clock();
              std::unique_lock lock(mutex);
              while (true) {
                  // The predicate never holds, so the wait ends only when the interval has passed
                  // or a stop is requested. A stop request wakes it at once, which keeps stop()
                  // from waiting out the interval.
                  wake.wait_for(lock, finished, watchdogInterval, [] { return false; });
                  if (finished.stop_requested()) {
                      return;
                  }
                  const auto now = clock();
                  // An interval is dropped whole if the job is paused at its end. With readings at
                  // 0.1, 0.2 and 0.3 seconds and the pause seen only at 0.2, the active time is
                  // 0.2 seconds.
                  if (control == nullptr || !control->isPaused()) {
                      active += now - previous;
                  }
                  previous = now;
                  if (active.count() >= seconds) {
                      // The flag is set before the stop is requested, so whoever sees the run
                      // stopped by the limit also finds the reason.
                      expired_ = true;
                      stopper.request_stop();
                      return;
                  }
              }
          }) {}

    // Ends the watch: from here on the outcome no longer changes, even if the limit passes while output drains.
    void stop() {
        // May be called again after it has returned, as runReading does at its end: once joined,
        // the thread is no longer joinable and the second call changes nothing.
        thread_.request_stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool expired() const { return expired_; }

private:
    // Must stay declared before thread_. Members are built in order and destroyed in reverse, so
    // the flag exists before the thread can write it, and the thread is stopped and joined before
    // the flag goes away.
    std::atomic<bool> expired_{false};
    std::jthread thread_;
};

// A private folder beside the destination for the tool's name lists, removed however the extraction ends.
class ListsFolder {
public:
    // Only the parent of the destination is used: for /a/b the folder is created in /a, next to b,
    // so the lists do not mix with the extracted files. The random part of the name keeps runs
    // with the same destination apart.
    explicit ListsFolder(const std::filesystem::path &destination)
        : path_(destination.parent_path() / (".kestro-extract-lists-" + Uuid::random().text())) {
        std::error_code error;
        std::filesystem::create_directories(path_.parent_path(), error);
        // Plain mkdir fails if the path already exists, where create_directories would accept it,
        // so the folder is known to be new. Mode 0700 applies from the moment it is created, which
        // keeps other users from reading the names.
        if (!error && ::mkdir(path_.c_str(), 0700) != 0) {
            error = std::error_code(errno, std::generic_category());
        }
        if (error) {
            throw ErrorClassifier::classify(error, path_.string());
        }
        created_ = true;
    }
    ~ListsFolder() {
        if (created_) {
            std::error_code ignored;
            // The overload with an error code is needed because a destructor must not throw, least
            // of all while another error is on its way out.
            std::filesystem::remove_all(path_, ignored);
        }
    }
    // A copy would remove the folder while the first owner still uses it.
    ListsFolder(const ListsFolder &) = delete;
    ListsFolder &operator=(const ListsFolder &) = delete;

    // Writes one name to a line and returns the path for the tool's arguments. Names have to pass
    // listFileCanCarry first, since a line feed inside a name would turn it into two.
    std::filesystem::path write(const std::string &fileName, const std::vector<std::string> &names) const {
        std::string contents;
        for (const auto &name : names) {
            contents += name + '\n';
        }
        // An empty list still gives a file with one line feed instead of zero bytes. extract gets
        // here when include is set but holds no names; an empty exclude writes no file at all.
        if (names.empty()) {
            contents = "\n";
        }
        const auto file = path_ / fileName;
        if (const auto error = FileSystem::standard().replaceAtomically(file, contents)) {
            throw ErrorClassifier::classify(error, path_.string());
        }
        return file;
    }

private:
    std::filesystem::path path_;
    bool created_ = false;
};

// A file the user cannot read is the user's to hear of, by its path, before the tool starts: inside the confinement a
// refused read is the confinement's.
void requireReadable(const FileSystem &fileSystem, const std::vector<std::filesystem::path> &files) {
    // Only the two refusals throw. Other results, a missing file among them, pass here and are
    // left for the run itself to bring out.
    for (const auto &path : files) {
        const auto refused = fileSystem.readAccess(path);
        if (refused == std::errc::permission_denied || refused == std::errc::operation_not_permitted) {
            throw ArchiveError::permissionDenied(path.string());
        }
    }
}

bool holdsLineFeed(const std::string &text) { return text.find('\n') != std::string::npos; }

bool isBlankOrTab(char character) {
    return character == ' ' || character == '\t';
}

} // namespace

// The file system is kept as a pointer and must outlive the driver. With an empty
// confinementCheck, runReading asks worker::Confinement directly.
SevenZipDriver::SevenZipDriver(SevenZipLocator::Locator locate, Clock clock, ToolStart start,
                               ConfinementCheck confinementCheck, const FileSystem &fileSystem)
    : locate_(std::move(locate)), clock_(std::move(clock)), start_(start),
      confinementCheck_(std::move(confinementCheck)), fileSystem_(&fileSystem) {}

SevenZipDriver &SevenZipDriver::shared() {
    static SevenZipDriver driver;
    return driver;
}

// Only a successful search is remembered, so after a failure the next call searches again. The
// lock is held during the search, which makes callers arriving together wait and share one result.
std::filesystem::path SevenZipDriver::helperURL() {
    const std::lock_guard guard(lock_);
    if (cachedHelper_) {
        return *cachedHelper_;
    }
    const auto result = locate_();
    if (const auto *found = std::get_if<std::filesystem::path>(&result)) {
        cachedHelper_ = *found;
        return *found;
    }
    const auto &missing = std::get<SevenZipLocator::HelperMissing>(std::get<SevenZipLocator::Failure>(result));
    Log::engine().fault("7zz helper missing at " + missing.expectedPath);
    throw sevenZipFailure("helper missing: " + missing.expectedPath);
}

// Passes no reach, so the tool starts unconfined here whatever start_ says.
SevenZipOutcome SevenZipDriver::run(const SevenZipCommand &command, const std::filesystem::path &workingDirectory,
                                    double timeoutSeconds, const ProgressCallback &progress) {
    return runReading(command, workingDirectory, timeoutSeconds, progress, {}, std::nullopt);
}

// Runs the tool once and waits for it. A failed launch, a cancelled job or a refused confinement
// throws, while a nonzero exit code or a time-out is returned in the outcome. With
// StandardOutput::data, standard output goes to consumeOutput alone, which must then be set, and
// the outcome's text is standard error; otherwise the output also feeds the progress parser and
// the kept text.
SevenZipOutcome SevenZipDriver::runReading(const SevenZipCommand &command,
                                           const std::filesystem::path &workingDirectory, double timeoutSeconds,
                                           const ProgressCallback &progress, const OutputConsumer &consumeOutput,
                                           const std::optional<SevenZipLauncher::Reach> &reach,
                                           StandardOutput standardOutput) {
    // The password is sent as one line on standard input, so a line feed inside it would end it
    // early and leave the rest as further input.
    if (command.password && holdsLineFeed(*command.password)) {
        throw sevenZipFailure("password contains a line feed, which the tool cannot read");
    }
    const auto helper = helperURL();

    // Only the redacted arguments may reach the log, and at most the first six of them.
    const auto shown = ProcessRunner::redactedArguments(command.arguments);
    std::string line = "7zz";
    for (std::size_t index = 0; index < std::min<std::size_t>(6, shown.size()); ++index) {
        line += " " + shown[index];
    }
    Log::engine().debug(line);

    const JobControl::Context job = JobControl::current();
    // A job cancelled beforehand ends here, before the watchdog thread and the process are
    // started.
    if (job.stopToken.stop_requested()) {
        throw ArchiveError::cancelled();
    }
    // Cancellation of the job and the time-out both end in this one source, whose token is all the
    // runner gets. It must be declared before forwardCancel and timeout: the callback refers to
    // it, so it has to be destroyed after the callback is gone.
    std::stop_source stopper;
    const std::stop_callback forwardCancel(job.stopToken, [&stopper] { stopper.request_stop(); });
    PausableTimeout timeout(timeoutSeconds, job.control, stopper, clock_);
    ProcessRunner::Lifecycle lifecycle;
    JobControl *control = job.control;
    if (control != nullptr) {
        lifecycle.started = [control](std::int32_t pid) { control->registerProcess(pid); };
    }
    // The time-out only counts while the tool runs: a limit passing while its last output drains is no time-out.
    lifecycle.ended = [control, &timeout](std::int32_t pid) {
        timeout.stop();
        if (control != nullptr) {
            control->unregisterProcess(pid);
        }
    };

    SevenZipProgressParser parser(progress);
    OutputHeadAndTail kept(static_cast<std::size_t>(outputLimit), outputTailLength);
    // Standard error is skipped here because it is taken from result.stderr after the run.
    const auto onChunk = [&](std::string_view chunk, bool isStandardOutput) {
        if (!isStandardOutput) {
            return;
        }
        // Entry contents bypass the parser and the kept text, as arbitrary bytes could pass for
        // progress lines.
        if (standardOutput == StandardOutput::data) {
            consumeOutput(chunk);
            return;
        }
        parser.consume(chunk);
        kept.append(chunk);
        if (consumeOutput) {
            consumeOutput(chunk);
        }
    };
    const auto input = command.password ? std::optional(*command.password + '\n') : std::nullopt;

    // Both are needed: a reach that says what to open up, and a driver set to start the tool
    // confined.
    const bool confined = reach && start_ == ToolStart::confined;
    // The program finds whether the tool can be confined, as it does for the archive worker: a tool's exit status
    // is the archive's doing, never taken for the system's word.
    if (confined) {
        if (const auto unconfinable =
                confinementCheck_ ? confinementCheck_() : worker::Confinement::whyFilesCannotBeConfined(toolName)) {
            // There is no falling back to an unconfined run: if the system cannot confine the
            // tool, the operation fails.
            Log::engine().error("Archives are not decoded on this system: " + *unconfinable);
            throw ArchiveError::confinementRefused(*unconfinable);
        }
        requireReadable(*fileSystem_, reach->readable);
    }
    // In a confined run the launcher is the process that gets started, and the tool's path and
    // arguments become part of the launcher's own.
    const auto executable = confined ? SevenZipLauncher::executable() : helper;
    const auto arguments =
        confined ? SevenZipLauncher::arguments(*reach, helper, command.arguments) : command.arguments;
    ProcessRunner::Output result;
    try {
        result = ProcessRunner::run(executable, arguments, workingDirectory, unboundedTimeout, {}, input,
                                    outputLimit, onChunk, lifecycle, stopper.get_token(), outputBatching);
    } catch (const std::system_error &error) {
        // Only system errors are taken for a failed launch. Other exceptions are not caught here
        // and keep their type.
        const LoggedError logged = loggedError(error.code());
        Log::engine().error("7zz launch failed", logged);
        throw sevenZipFailure("launch failed: " + logged.domain + "#" + std::to_string(logged.code));
    }

    // Has to come before the exit code is judged: cancelling the job also stops the tool, and that
    // could otherwise look like a damaged archive.
    JobControl::checkpointArchive();

    std::string output;
    if (standardOutput == StandardOutput::data) {
        output = std::move(result.stderr);
    } else {
        // Once the output has exceeded the limit, the kept text stands in for result.stdout, which
        // the runner was given the same limit for. Standard error follows on a new line, so the
        // classifier gets both streams in one text.
        output = kept.exceeded() ? kept.text() : std::move(result.stdout);
        if (!result.stderr.empty()) {
            output += "\n" + result.stderr;
        }
    }
    // Joins the watchdog even if the ended hook never ran, so that expired() can no longer change
    // when it is read below.
    timeout.stop();
    // A tool that finished its work as the limit passed, and so ignored the stop, did not time out.
    const bool timedOut = (timeout.expired() || result.timedOut) && result.exitCode != 0;
    return {result.exitCode, std::move(output), timedOut, confined};
}

// The parser is fed while the tool runs, so a long listing does not depend on how much output is
// kept. The outcome is classified before the parser is finished, which means a run classified as
// failed throws and its partial listing is dropped.
SevenZipListing SevenZipDriver::list(const ArchiveSource &source, const std::optional<std::string> &password) {
    const std::filesystem::path archive = source.primaryURL().path();
    SevenZipListParser parser;
    const auto outcome = runReading(
        SevenZipArguments::list(archive, password), archive.parent_path(), EngineDefaults::listTimeout, {},
        [&parser](std::string_view chunk) { parser.feed(chunk); }, SevenZipLauncher::reading(source));
    const ClassificationContext context{.passwordProvided = password.has_value(),
                                        .volumeSet = source.volumeSet,
                                        .entryIsEncrypted = false,
                                        .fileName = source.fileName()};
    if (auto error = ErrorClassifier::classify(outcome, context)) {
        throw *error;
    }
    auto listing = parser.finish();
    // The listing can name an error of the archive although the run itself passed. It is dressed
    // up as an outcome with exit code 2 and an ERRORS block so that the same classifier can judge
    // it; if that recognises nothing, a general engine error carries the text.
    if (const auto &text = listing.archive.error) {
        const SevenZipOutcome archiveError{2, "ERRORS:\n" + *text + "\n", false, outcome.confined};
        if (auto error = ErrorClassifier::classify(archiveError, context)) {
            throw *error;
        }
        throw ArchiveError::engineFailed(EngineID::sevenZip, 2, *text);
    }
    return {std::move(listing.archive.type), std::move(listing.entries), listing.archive.isMultiVolume,
            std::move(listing.hardLinks)};
}

// The outcome is returned unjudged, so callers have to look at the exit code themselves. The
// time-out grows with the size of the archive's files.
SevenZipOutcome SevenZipDriver::test(const ArchiveSource &source, const std::optional<std::string> &password,
                                     const ProgressCallback &progress) {
    const std::filesystem::path archive = source.primaryURL().path();
    return runReading(SevenZipArguments::test(archive, password), archive.parent_path(),
                      operationTimeout(totalSize(source)), progress, {}, SevenZipLauncher::reading(source));
}

SevenZipOutcome SevenZipDriver::testEntry(const ArchiveSource &source, const std::optional<std::string> &password,
                                          const std::string &name) {
    if (!listFileCanCarry(name)) {
        throw sevenZipFailure("a listed name cannot be written to the tool's list file unchanged");
    }
    // ListsFolder uses the parent of the path it is given, so the lists land directly in the
    // temporary folder and nothing called entry-test is created. The object has to live until the
    // run is over, because its destructor deletes the list the tool reads.
    const ListsFolder lists(std::filesystem::temp_directory_path() / "entry-test");
    const std::filesystem::path archive = source.primaryURL().path();
    const auto includeFile = lists.write("include.txt", {name});
    auto reach = SevenZipLauncher::reading(source);
    // The reach from reading() covers the archive's files only. Without this line a confined run
    // would not be told to open up the list file.
    reach.readable.push_back(includeFile);
    auto outcome = runReading(SevenZipArguments::test(archive, password, includeFile), archive.parent_path(),
                              operationTimeout(totalSize(source)), {}, {}, reach);
    // The tool says so and succeeds when the name matched nothing: no entry was tested.
    if (outcome.exitCode == 0 && outcome.output.find("No files to process") != std::string::npos) {
        throw sevenZipFailure("the entry to test was not found in the archive");
    }
    return outcome;
}

SevenZipOutcome SevenZipDriver::extract(const ArchiveSource &source, const std::filesystem::path &destination,
                                        const std::optional<std::string> &password,
                                        const std::optional<std::vector<std::string>> &include,
                                        const std::vector<std::string> &exclude, std::optional<int> threads,
                                        const ProgressCallback &progress) {
    // Names are checked before anything is created, so a refused name leaves no trace on disk.
    const auto carried = [](const std::string &name) { return listFileCanCarry(name); };
    if (!std::ranges::all_of(exclude, carried) || (include && !std::ranges::all_of(*include, carried))) {
        throw sevenZipFailure("a listed name cannot be written to the tool's list file unchanged");
    }

    const ListsFolder lists(destination);
    // The tool runs inside the destination, so it must exist before the tool starts.
    std::error_code ignored;
    std::filesystem::create_directories(destination, ignored);
    const auto includeFile = include ? std::optional(lists.write("include.txt", *include)) : std::nullopt;
    const auto excludeFile = exclude.empty() ? std::nullopt : std::optional(lists.write("exclude.txt", exclude));
    const std::filesystem::path archive = source.primaryURL().path();
    auto reach = SevenZipLauncher::reading(source);
    for (const auto &listFile : {includeFile, excludeFile}) {
        if (listFile) {
            reach.readable.push_back(*listFile);
        }
    }
    // Extraction is the one operation here that asks for a writable folder; the others leave this
    // unset.
    reach.writable = destination;
    return runReading(SevenZipArguments::extract(archive, destination, password, threads, includeFile, excludeFile),
                      destination, operationTimeout(totalSize(source)), progress, {}, reach);
}

// The bytes of the named entries are collected in one string with no mark added between them. The
// text in the outcome is standard error alone.
SevenZipDriver::EntryData SevenZipDriver::readData(const ArchiveSource &source,
                                                   const std::optional<std::string> &password,
                                                   const std::vector<std::string> &names) {
    if (!std::ranges::all_of(names, [](const std::string &name) { return listFileCanCarry(name); })) {
        throw sevenZipFailure("a listed name cannot be written to the tool's list file unchanged");
    }
    const ListsFolder lists(std::filesystem::temp_directory_path() / "entry-data");
    const auto includeFile = lists.write("include.txt", names);
    const std::filesystem::path archive = source.primaryURL().path();
    auto reach = SevenZipLauncher::reading(source);
    reach.readable.push_back(includeFile);
    EntryData data;
    data.outcome = runReading(
        SevenZipArguments::readData(archive, password, includeFile), archive.parent_path(),
        operationTimeout(totalSize(source)), {},
        [&data](std::string_view chunk) {
            // Appends only what still fits under outputLimit. If the limit were 100 with 90 bytes
            // held, a chunk of 30 would add 10, and at 100 held it would add none while the tool
            // runs on. The inner min keeps the unsigned subtraction from wrapping below zero.
            data.bytes.append(chunk.substr(0, static_cast<std::size_t>(outputLimit) -
                                                  std::min(data.bytes.size(), static_cast<std::size_t>(outputLimit))));
        },
        reach, StandardOutput::data);
    return data;
}

// A list file holds one bare name to a line, so names whose edges or line breaks would not survive
// that form are refused. A name with a leading blank or one wrapped in double quotes fails, while
// one with a blank in the middle passes. The size test lets a single quote mark through, which is
// front and back at once.
bool SevenZipDriver::listFileCanCarry(std::string_view name) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    return !name.empty() && !isBlankOrTab(name.front()) && !isBlankOrTab(name.back()) &&
           name.find_first_of("\r\n") == std::string_view::npos && !name.starts_with(byteOrderMark) &&
           !(name.size() >= 2 && name.front() == '"' && name.back() == '"');
}

std::int64_t SevenZipDriver::totalSize(const ArchiveSource &source) {
    std::int64_t total = 0;
    for (const auto &url : source.urls) {
        std::error_code error;
        const auto size = std::filesystem::file_size(url.path(), error);
        // On failure file_size returns the largest uintmax_t. The clamp makes that fit, and the
        // error test below then leaves the file out, so an unreadable file counts as zero bytes. A
        // sum that overflows is answered with the largest value.
        const auto bytes =
            static_cast<std::int64_t>(std::min<std::uintmax_t>(size, std::numeric_limits<std::int64_t>::max()));
        if (!error && __builtin_add_overflow(total, bytes, &total)) {
            return std::numeric_limits<std::int64_t>::max();
        }
    }
    return total;
}

// A negative total counts as zero, so the limit never falls below the minimum. At a rate of 1000
// bytes per second, 5000 bytes would add 5 seconds.
double SevenZipDriver::operationTimeout(std::int64_t totalBytes) {
    const double extra = static_cast<double>(std::max<std::int64_t>(0, totalBytes) / EngineDefaults::timeoutBytesPerSecond);
    return EngineDefaults::minimumOperationTimeout + extra;
}

} // namespace kestro
