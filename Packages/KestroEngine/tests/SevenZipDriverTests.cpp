/*
 * Runs SevenZipDriver with the installed 7zz, or with shell scripts in its place, and checks exit
 * codes, listings, errors and the files left behind. The fixture gives each test a fresh folder
 * with two input files, from which `makeArchive` builds archives by calling the tool directly,
 * past the driver. Where a test must see what the driver passed on, `recordingTool` puts a logging
 * script in between. The time-out tests replace both the tool and the clock, so a limit of 60
 * seconds passes without being waited for.
 */
#include <gtest/gtest.h>

#include "OperationTesting.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/SevenZipArguments.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

const fs::path tool = "/usr/bin/7zz";
// Its blanks mean that it arrives whole only if nothing splits it on the way; `makeArchive` quotes
// each switch for that reason.
constexpr std::string_view password = "Pass phrase 42";

// The path is captured by value, because the driver keeps the locator after the argument is gone.
SevenZipLocator::Locator at(const fs::path &path) {
    return [path] { return SevenZipLocator::Result(path); };
}

using testing::sourceOf;

using testing::readFile;

fs::path written(const ScratchFolder &scratch, const std::string &relative, const std::string &contents) {
    scratch.write(relative, contents);
    return scratch / relative;
}

// Archives made by the tool itself from a small folder.
class SevenZipDriverTests : public ::testing::Test {
protected:
    // A failed assertion here keeps the test's body from running. The second file has * and ? in
    // its name to show that names are taken literally. An archive of the whole input lists three
    // entries: "docs", "docs/a.txt" and the starred file.
    void SetUp() override {
        ASSERT_TRUE(testing::systemToolInstalled());
        scratch.write("input/docs/a.txt", "hello\n");
        scratch.write("input/star*name?.txt", "literal\n");
    }

    // Changes into the input folder first, so that the stored names are relative. "-spd" makes the
    // tool take the starred name as it is. Switches and paths go into single quotes, so they must
    // not contain one themselves. The check is an EXPECT because a fatal assertion cannot be used
    // in a function that returns a value.
    fs::path makeArchive(const std::string &name, const std::vector<std::string> &switches) {
        const auto archive = scratch.path() / name;
        std::string command = "cd '" + (scratch.path() / "input").string() + "' && " + tool.string() + " a -spd";
        for (const auto &option : switches) {
            command += " '" + option + "'";
        }
        command += " '" + archive.string() + "' -- docs 'star*name?.txt' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return archive;
    }

    // A wrapper that records its arguments and the mode of the extraction lists' folder, then runs the tool; being a
    // script, it runs unconfined.
    fs::path recordingTool() {
        const auto record = scratch.path() / "arguments.txt";
        // Appends, so the record covers all runs of a test, one argument to a line. The folder's
        // mode is read before the tool starts, since the lists are gone once the run is over. The
        // `exec` leaves standard input and the exit code to the tool itself.
        const auto wrapper = written(scratch, "record-7zz",
                             "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" >> '" + record.string() + "'\n"
                             "for argument in \"$@\"; do case \"$argument\" in -i@*) "
                             "stat -c 'lists %a' \"$(dirname \"${argument#-i@}\")\" >> '" + record.string() +
                                 "';; esac; done\n"
                             "exec " + tool.string() + " \"$@\"\n");
        // A newly written file is not executable.
        fs::permissions(wrapper, fs::perms::owner_all);
        return wrapper;
    }

    ScratchFolder scratch;
};

TEST_F(SevenZipDriverTests, EncryptedArchivesGetThePasswordOnStandardInputOnly) {
    const std::string secret(password);
    // Two 7z archives, with readable and with hidden names, and two zip archives, one for each zip
    // encryption.
    const std::vector<fs::path> archives{
        makeArchive("plain-names.7z", {"-p" + secret}),
        makeArchive("hidden-names.7z", {"-p" + secret, "-mhe=on"}),
        makeArchive("crypto.zip", {"-tzip", "-p" + secret}),
        makeArchive("aes.zip", {"-tzip", "-mem=AES256", "-p" + secret}),
    };
    SevenZipDriver driver(at(recordingTool()), std::chrono::steady_clock::now, SevenZipDriver::ToolStart::unconfined);
    for (const auto &archive : archives) {
        const auto source = sourceOf(archive);
        const auto listing = driver.list(source, secret);
        EXPECT_EQ(listing.entries.size(), 3U) << archive;

        EXPECT_EQ(driver.test(source, secret).exitCode, 0) << archive;
        const auto destination = scratch.path() / ("out-" + archive.filename().string());
        const auto extracted = driver.extract(source, destination, secret, std::nullopt, {}, std::nullopt);
        EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
        EXPECT_EQ(readFile(destination / "docs/a.txt"), "hello\n");

        // The tool ends with 2 on a fatal error, which is how both a wrong and a missing password
        // show here.
        EXPECT_EQ(driver.test(source, "wrong").exitCode, 2) << archive;
        const auto unlocked = driver.test(source, std::nullopt);
        EXPECT_EQ(unlocked.exitCode, 2) << archive;
        EXPECT_TRUE(unlocked.output.find("Enter password") == std::string::npos) << "the tool must never wait";
    }
    // Read after the loop, so it holds the arguments of every list, test and extract run above.
    // The passwords that `makeArchive` put on its command lines are not in it, because those calls
    // bypass the wrapper.
    const auto arguments = readFile(scratch.path() / "arguments.txt");
    EXPECT_EQ(arguments.find(std::string(password)), std::string::npos);
    EXPECT_EQ(arguments.find("wrong"), std::string::npos);

    // The password is handed over as one line of input, which a line break inside it would cut
    // short.
    EXPECT_THROW(driver.test(sourceOf(archives[0]), "two\nlines"), ArchiveError);
}

TEST_F(SevenZipDriverTests, AddReadsItsPasswordFromStandardInput) {
    const auto listFile = written(scratch, "inputs.txt", "docs\n");
    const auto output = scratch.path() / "made.7z";
    const auto command = SevenZipArguments::create(output,
                                                   {.encryption = EncryptionMethod::aes256,
                                                    .encryptFileNames = true,
                                                    .password = std::string(password)},
                                                   listFile);
    SevenZipDriver driver(at(tool));
    // The list file says just "docs", so the run has to start in the input folder.
    EXPECT_EQ(driver.run(command, scratch.path() / "input", 60).exitCode, 0);
    // The names are encrypted too, so even a listing needs the password. With it there are two
    // entries, the folder and its file, as the starred file was not in the list.
    EXPECT_THROW(driver.list(sourceOf(output), std::nullopt), ArchiveError);
    EXPECT_EQ(driver.list(sourceOf(output), std::string(password)).entries.size(), 2U);
}

TEST_F(SevenZipDriverTests, ListingFailuresAreClassified) {
    // Hiding the names makes the listing itself depend on the password; with readable names it
    // would succeed without one.
    const auto archive = makeArchive("hidden.7z", {"-psecret", "-mhe=on"});
    SevenZipDriver driver(at(tool));
    // Gives the error's case name, or "none" when the listing succeeds, so a mismatch prints as
    // two readable words.
    const auto expectError = [&](const fs::path &path, const std::optional<std::string> &given) {
        try {
            driver.list(sourceOf(path), given);
        } catch (const ArchiveError &error) {
            return std::string(error.caseName());
        }
        return std::string("none");
    };
    EXPECT_EQ(expectError(archive, std::nullopt), "passwordRequired");
    EXPECT_EQ(expectError(archive, "wrong"), "wrongPassword");
    EXPECT_EQ(expectError(written(scratch, "not-an-archive.7z", "plain text"), std::nullopt), "unsupportedFormat");
}

TEST_F(SevenZipDriverTests, ExtractionListsAreLiteralPrivateAndRemoved) {
    const auto archive = makeArchive("lists.7z", {});
    SevenZipDriver driver(at(recordingTool()), std::chrono::steady_clock::now, SevenZipDriver::ToolStart::unconfined);
    const auto destination = scratch.path() / "out";
    // "docs/a.txt" is both included and excluded, and the exclusion wins.
    const auto outcome = driver.extract(sourceOf(archive), destination, std::nullopt,
                                        std::vector<std::string>{"star*name?.txt", "docs/a.txt"}, {"docs/a.txt"}, 2);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(readFile(destination / "star*name?.txt"), "literal\n");
    EXPECT_FALSE(fs::exists(destination / "docs/a.txt"));
    // The wrapper saw the lists' folder during the run, open to its owner alone.
    EXPECT_NE(readFile(scratch.path() / "arguments.txt").find("lists 700"), std::string::npos);

    // A name the list file would change never reaches the tool.
    EXPECT_THROW(driver.extract(sourceOf(archive), destination, std::nullopt, std::vector<std::string>{" a.txt"}, {},
                                std::nullopt),
                 ArchiveError);
    // Runs after both extractions, so it covers the lists of the one that succeeded and of the one
    // that was turned down.
    for (const auto &item : fs::directory_iterator(scratch.path())) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".kestro-extract-lists-")) << item.path();
    }
}

TEST(SevenZipDriverListFileTests, CarriesOnlyNamesTheToolReadsBackUnchanged) {
    // Found with the tool itself: it trims blanks and tabs, strips a pair of surrounding quotes and a leading
    // byte-order mark, ends a line at a carriage return, and cannot name the empty string.
    for (const std::string name : {"a.txt", "docs/a b.txt", "star*name?.txt", "\"open", "close\"", "x\"y\"", "in\ttab",
                                   "\xC2\xA0nbsp", "-dash", "@at"}) {
        EXPECT_TRUE(SevenZipDriver::listFileCanCarry(name)) << name;
    }
    // The byte-order mark and "bom" are separate literals because the b would otherwise be read as
    // another hex digit of the last escape.
    for (const std::string name : {"", " a.txt", "b.txt ", "\tt", "t\t", "\"q.txt\"", "\"\"", "c\rmid", "lf\nname",
                                   "\xEF\xBB\xBF"
                                   "bom"}) {
        EXPECT_FALSE(SevenZipDriver::listFileCanCarry(name)) << name;
    }
}

TEST_F(SevenZipDriverTests, ListingLongerThanTheOutputLimitIsReadWhole) {
    // With at least 121 characters to a name, the names alone come to over 2.4 million bytes of
    // listing.
    constexpr int count = 20'000;
    const auto folder = scratch.path() / "many";
    fs::create_directories(folder);
    const std::string padding(120, 'n');
    for (int index = 0; index < count; ++index) {
        std::ofstream(folder / (std::to_string(index) + padding));
    }
    const auto archive = scratch.path() / "many.7z";
    const std::string command = tool.string() + " a -mx=0 '" + archive.string() + "' '" + folder.string() +
                                "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    SevenZipDriver driver(at(tool));
    const auto listing = driver.list(sourceOf(archive), std::nullopt);
    // The folder is an entry as well, which makes 20,001. Indexes start at 0, so the last one
    // equals `count`, and a listing cut short would miss it.
    EXPECT_EQ(listing.entries.size(), count + 1U);
    EXPECT_EQ(listing.entries.back().index, count);
}

TEST_F(SevenZipDriverTests, CancellingTheJobStopsTheTool) {
    const auto big = scratch.path() / "input/zeros.bin";
    // Growing an empty file leaves a hole, so 8 GiB of zeros take next to no space where the file
    // system supports that, yet keep the tool busy well past the half second before the stop.
    fs::resize_file(written(scratch, "input/zeros.bin", ""), 8LL << 30);
    const auto listFile = written(scratch, "inputs.txt", big.string() + "\n");
    const auto command = SevenZipArguments::create(scratch.path() / "big.7z", {.level = CompressionLevel::ultra},
                                                   listFile);
    JobControl control;
    std::stop_source job;
    // Declared after `job`, so it is destroyed first and has joined before the stop source goes
    // away.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        job.request_stop();
    });
    SevenZipDriver driver(at(tool));
    // `run` takes no control or token; the scope around the call is what ties it to the job.
    const JobControl::Scope scope({&control, job.get_token()});
    try {
        driver.run(command, scratch.path(), 600);
        ADD_FAILURE() << "the run was not cancelled";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error, ArchiveError::cancelled());
    }
}

TEST_F(SevenZipDriverTests, AnArchiveCommentNeitherFailsTheListingNorAddsEntries) {
    const auto archive = makeArchive("commented.zip", {"-tzip"});
    // The comment imitates the tool's own listing: an error line, the divider before the entries
    // and an entry for "forged.txt". The doubled backslashes leave the escapes for the shell's
    // printf to turn into line breaks.
    scratch.run("printf 'ERROR = Headers Error\\n}\\n\\n----------\\nPath = forged.txt\\nSize = 5\\n}\\n' | zip -qz '" +
                archive.string() + "'");
    SevenZipDriver driver(at(tool));
    const auto listing = driver.list(sourceOf(archive), std::nullopt);
    std::vector<std::string> names;
    for (const auto &entry : listing.entries) {
        names.push_back(entry.path.path());
    }
    // The order of entries in the archive is not what is tested.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs/a.txt", "star*name?.txt"}));
    EXPECT_EQ(listing.formatName, "zip");
}

// A clock that moves only when told, and counts how often the time-out watch read it.
class ManualClock {
public:
    // The returned function keeps a pointer to this object, so the clock must outlive the driver
    // that is given it. It takes the lock because the run reads the clock on another thread than
    // the one that moves it.
    SevenZipDriver::Clock function() {
        return [this] {
            const std::lock_guard guard(mutex_);
            ++reads_;
            read_.notify_all();
            return now_;
        };
    }
    // Wakes nobody: the new time shows at the watch's next read.
    void advance(std::chrono::seconds by) {
        const std::lock_guard guard(mutex_);
        now_ += by;
    }
    // Waits until the watch has read the clock `count` more times.
    bool waitForReads(int count) {
        std::unique_lock lock(mutex_);
        // Counts from the moment of the call, so earlier reads do not help. After 30 seconds it
        // gives up and returns false instead of hanging the test.
        const int target = reads_ + count;
        return read_.wait_for(lock, std::chrono::seconds(30), [&] { return reads_ >= target; });
    }

private:
    std::mutex mutex_;
    std::condition_variable read_;
    std::chrono::steady_clock::time_point now_{};
    int reads_ = 0;
};

TEST(SevenZipDriverTimeOutTests, OnlyRunningTimeCountsAndAFinishedToolNeverTimesOut) {
    struct Case {
        std::string what;
        // What the stand-in does when it is told to stop.
        std::string onStop;
        bool pausedWhileTimePasses;
        bool timedOut;
        std::int32_t exitCode;
    };
    const std::vector<Case> cases{
        {"expiry", "echo 'Break signaled'; exit 255", false, true, 255},
        {"the tool finishing as the limit passes", "exit 0", false, false, 0},
        {"time passing while the job is paused", "exit 255", true, false, 0},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ScratchFolder scratch;
        const auto go = scratch.path() / "go";
        const auto ready = scratch.path() / "ready";
        // It says when its trap is set: a stop that came sooner would end it by the signal instead.
        const auto standIn = written(scratch, "7zz",
                                     "#!/bin/sh\ntrap \"" + testCase.onStop + "\" TERM\n: > '" + ready.string() +
                                         "'\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\nexit 0\n");
        fs::permissions(standIn, fs::perms::owner_all);
        ManualClock clock;
        SevenZipDriver driver(at(standIn), clock.function());
        JobControl control;
        if (testCase.pausedWhileTimePasses) {
            // Paused before the run begins, so that no running time builds up before the clock
            // moves.
            control.pause();
        }
        auto running = std::async(std::launch::async, [&] {
            const JobControl::Scope scope({&control, {}});
            return driver.run({{"t", "-y"}, std::nullopt}, scratch.path(), 60);
        });

        // The first read shows that the watch has begun. Moved any sooner, the clock could pass
        // the limit before the run took its starting time.
        ASSERT_TRUE(clock.waitForReads(1));
        if (!testCase.pausedWhileTimePasses) {
            ASSERT_TRUE(testing::eventually([&] { return fs::exists(ready); }));
        }
        // One second past the limit of 60.
        clock.advance(std::chrono::seconds(61));
        if (testCase.pausedWhileTimePasses) {
            // The first read after the move sees the new time; the second shows that the watch
            // went on after it without ending the run.
            ASSERT_TRUE(clock.waitForReads(2));
            control.resume();
            scratch.write("go", "");
        }
        if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            scratch.write("go", "");
            ADD_FAILURE() << "the run did not end";
        }
        const SevenZipOutcome outcome = running.get();

        EXPECT_EQ(outcome.timedOut, testCase.timedOut);
        EXPECT_EQ(outcome.exitCode, testCase.exitCode);
        const auto error = ErrorClassifier::classify(outcome, {.fileName = "a.7z"});
        if (testCase.timedOut) {
            EXPECT_EQ(error, ArchiveError::engineFailed(EngineID::sevenZip, 255, "timed out"));
        } else {
            EXPECT_EQ(error, std::nullopt);
        }
    }
}

// A failure is not remembered, but a path that was found is: the first call fails, the second
// locates the tool, and the third reuses the result, which makes two calls of the locator for
// three requests.
TEST(SevenZipDriverLocationTests, LocatesOnceAndRetriesAfterAFailure) {
    int calls = 0;
    bool present = false;
    SevenZipDriver driver([&]() -> SevenZipLocator::Result {
        ++calls;
        if (!present) {
            return SevenZipLocator::Failure{SevenZipLocator::HelperMissing{"/b/Contents/Helpers/7zz"}};
        }
        return fs::path("/usr/bin/7zz");
    });
    EXPECT_THROW(driver.helperURL(), ArchiveError);
    present = true;
    EXPECT_EQ(driver.helperURL(), fs::path("/usr/bin/7zz"));
    EXPECT_EQ(driver.helperURL(), fs::path("/usr/bin/7zz"));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace kestro
