/*
 * Checks loading and saving one JSON value through AtomicJSONFile, with a small Profile as the
 * value and a fixed clock that makes backup names predictable. A load is judged by the alternative
 * that its result holds, by what is left on disk and by the captured log. A save is judged by the
 * exact text and by the folder's contents, where a leftover temporary file would show up.
 */
#include "KestroSupport/AtomicJSONFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "KestroTesting/ScratchFolder.h"
#include "TestFileSystem.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The defaulted comparison lets a round trip be checked with a single assertion over all members.
struct Profile {
    int volume = 0;
    std::string name;
    Date updated;

    bool operator==(const Profile &) const = default;
};

void to_json(nlohmann::json &json, const Profile &profile) {
    json = {{"volume", profile.volume}, {"name", profile.name}, {"updated", profile.updated}};
}

void from_json(const nlohmann::json &json, Profile &profile) {
    // A missing member or an undecodable value makes these reads fail, which load() reports as
    // unexpectedValue and not as invalidJSON.
    profile.volume = json::readRequired<int>(json, "volume");
    profile.name = json::readRequired<std::string>(json, "name");
    profile.updated = json::readRequired<Date>(json, "updated");
}

// Backup names carry this time with hyphens for the colons, so 14:07:09 becomes 14-07-09.
const Date corruptionTime = parseIso8601("2024-03-05T14:07:09Z").value();

// The clock captures the time by value, so the returned file does not depend on this function's
// parameter after the call.
AtomicJSONFile<Profile> profileFile(const fs::path &path, Date time = corruptionTime) {
    return {Url::fileUrl(path.string()), Log::config(), FileSystem::standard(), [time] { return time; }};
}

std::vector<std::string> folderContents(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no guaranteed order, so the names are sorted before being compared
    // with a literal list.
    std::ranges::sort(names);
    return names;
}

TEST(AtomicJSONFileLoad, MissingFileLeavesNoTrace) {
    ScratchFolder scratch;
    ScopedLogCapture capture;

    // A missing file is an ordinary outcome: no log record is written and the parent folder is not
    // created as a side effect.
    const auto result = profileFile(scratch / "config" / "settings.json").load();

    EXPECT_TRUE(std::holds_alternative<MissingJSON>(result));
    EXPECT_TRUE(capture.sink().records().empty());
    EXPECT_FALSE(fs::exists(scratch / "config"));
}

TEST(AtomicJSONFileSave, WritesSortedPrettyJSONIntoNewFoldersAndLoadsItBack) {
    ScratchFolder scratch;
    const auto folder = scratch / "config" / "nested";
    const auto file = profileFile(folder / "settings.json");
    const Profile profile{3, "Ann", corruptionTime};

    file.save(profile);

    // The members appear in alphabetical order although to_json lists "volume" first, because
    // nlohmann::json keeps object keys sorted. The text ends at the brace, without a newline.
    EXPECT_EQ(testing::readFile(folder / "settings.json"), "{\n"
                                                           "  \"name\": \"Ann\",\n"
                                                           "  \"updated\": \"2024-03-05T14:07:09Z\",\n"
                                                           "  \"volume\": 3\n"
                                                           "}");
    // Just the target is left, so any temporary file used for writing has been moved or removed.
    EXPECT_EQ(folderContents(folder), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(testing::permissions(scratch / "config"), fs::perms::owner_all);
    const auto loaded = file.load();
    ASSERT_TRUE(std::holds_alternative<LoadedJSON<Profile>>(loaded));
    EXPECT_EQ(std::get<LoadedJSON<Profile>>(loaded).value, profile);
}

TEST(AtomicJSONFileLoad, CorruptFileIsMovedAsideUnderItsTimeStampAndLogged) {
    struct Case {
        const char *name;
        void (*arrange)(const fs::path &);
        JSONLoadError::Reason reason;
        const char *loggedError;
    };
    const Case cases[] = {
        {"empty file", [](const fs::path &path) { testing::writeFile(path, ""); },
         JSONLoadError::Reason::invalidJSON, "JSONLoadError json#1"},
        {"truncated JSON", [](const fs::path &path) { testing::writeFile(path, R"({"name": )"); },
         JSONLoadError::Reason::invalidJSON, "JSONLoadError json#1"},
        {"required member missing",
         [](const fs::path &path) { testing::writeFile(path, R"({"name": "Ann", "updated": "2024-01-01T00:00:00Z"})"); },
         JSONLoadError::Reason::unexpectedValue, "JSONLoadError json#2"},
        {"date with fractional seconds",
         [](const fs::path &path) {
             // This is well-formed JSON, so parsing succeeds and the failure comes from decoding
             // the date.
             testing::writeFile(path, R"({"name": "Ann", "updated": "2024-01-01T00:00:00.5Z", "volume": 1})");
         },
         JSONLoadError::Reason::unexpectedValue, "JSONLoadError json#2"},
        {"folder in its place",
         [](const fs::path &path) {
             // Reading a folder fails in the system call and not in the parser, hence the
             // different reason and error text. It is still moved aside, and the file inside gives
             // it contents.
             fs::create_directory(path);
             testing::writeFile(path / "inside", "kept");
         },
         JSONLoadError::Reason::unreadable, "POSIXError posix#21"},
    };
    for (const auto &testCase : cases) {
        // Each case gets its own folder, because all of them produce the same backup name and
        // would collide in a shared one.
        ScratchFolder scratch;
        ScopedLogCapture capture;
        const auto path = scratch / "settings.json";
        testCase.arrange(path);

        const auto result = profileFile(path).load();

        // A failed assertion here ends the whole test, since the std::get below would throw on any
        // other alternative.
        ASSERT_TRUE(std::holds_alternative<CorruptJSON>(result)) << testCase.name;
        const auto &corrupt = std::get<CorruptJSON>(result);
        const auto backup = scratch / "settings.json.corrupt-2024-03-05T14-07-09Z";
        EXPECT_EQ(corrupt.backupURL, Url::fileUrl(backup.string())) << testCase.name;
        EXPECT_EQ(corrupt.underlying.reason, testCase.reason) << testCase.name;
        EXPECT_FALSE(fs::exists(path)) << testCase.name;
        EXPECT_TRUE(fs::exists(backup)) << testCase.name;
        // Comparing the complete list also proves that exactly one message was logged. It names
        // the files without their folders.
        EXPECT_EQ(capture.sink().messages(),
                  std::vector<std::string>{"Corrupt JSON at settings.json; moved aside: "
                                           "settings.json.corrupt-2024-03-05T14-07-09Z: " +
                                           std::string(testCase.loggedError)})
            << testCase.name;
        EXPECT_EQ(capture.sink().records().at(0).category, LogCategory::config);
    }
}

TEST(AtomicJSONFileLoad, NeverFollowsALinkNorWaitsOnAFifoNorTakesARefusedReadForCorruption) {
    struct Case {
        const char *name;
        void (*arrange)(const fs::path &file, testing::TestFileSystem &fileSystem);
        // An index lets one table cover different alternatives. Reordering the alternatives of
        // JSONLoadResult changes these numbers.
        std::size_t outcome; // index in JSONLoadResult
        bool stays;          // the item is still at the file's place
    };
    const Case cases[] = {
        {"dangling link", [](const fs::path &file, auto &) { fs::create_symlink("gone.json", file); }, 2, true},
        {"link to a valid file",
         [](const fs::path &file, auto &) {
             // The link's target is a valid profile, so following the link would produce a loaded
             // value and not the expected outcome 3.
             testing::writeFile(file.parent_path() / "elsewhere.json",
                                R"({"name": "Ann", "updated": "2024-01-01T00:00:00Z", "volume": 1})");
             fs::create_symlink("elsewhere.json", file);
         },
         3, true},
        {"refused read",
         [](const fs::path &file, testing::TestFileSystem &fileSystem) {
             // The content is valid, so moving this file aside after a refused read would take a
             // good file away from its place.
             testing::writeFile(file, R"({"name": "Ann", "updated": "2024-01-01T00:00:00Z", "volume": 1})");
             fileSystem.refusedReads.insert(file);
         },
         3, true},
        {"FIFO", [](const fs::path &file, auto &) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, 1, false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScratchFolder scratch;
        ScopedLogCapture capture;
        testing::TestFileSystem fileSystem;
        const auto path = scratch / "settings.json";
        testCase.arrange(path, fileSystem);
        // Built directly, as profileFile() always uses the standard file system and the refused
        // read needs the fake one.
        const AtomicJSONFile<Profile> file(Url::fileUrl(path.string()), Log::config(), fileSystem,
                                           [] { return corruptionTime; });

        // Opening a FIFO for reading normally blocks until a writer appears. There is none here,
        // so a load that waited would hang the test.
        const auto result = file.load();

        EXPECT_EQ(result.index(), testCase.outcome);
        // fs::exists follows links and is false for a dangling one, so the link itself has to be
        // asked for as well.
        EXPECT_EQ(fs::is_symlink(path) || fs::exists(path), testCase.stays);
        if (std::holds_alternative<UnreadableJSON>(result)) {
            EXPECT_EQ(capture.sink().messages().size(), 1u);
            EXPECT_TRUE(capture.sink().messages().front().starts_with("Cannot read settings.json; left in place"));
        }
    }
}

TEST(AtomicJSONFileLoad, SecondCorruptionWithinTheSameSecondNeverReplacesTheEarlierBackup) {
    ScratchFolder scratch;
    ScopedLogCapture capture;
    const auto path = scratch / "tasks.json";
    const auto earlierBackup = scratch / "tasks.json.corrupt-2024-03-05T14-07-09Z";
    // This occupies the very name that the next load would choose for its backup.
    testing::writeFile(earlierBackup, "earlier corruption");
    testing::writeFile(path, "later corruption");

    const auto sameSecond = profileFile(path).load();

    ASSERT_TRUE(std::holds_alternative<CorruptJSON>(sameSecond));
    // An empty backupURL tells the caller that the corrupt file could not be moved. Both files
    // then keep their contents, as checked below.
    EXPECT_FALSE(std::get<CorruptJSON>(sameSecond).backupURL);
    EXPECT_EQ(capture.sink().messages(),
              std::vector<std::string>{"Corrupt JSON at tasks.json; moved aside: failed: JSONLoadError json#1"});
    EXPECT_EQ(testing::readFile(earlierBackup), "earlier corruption");
    EXPECT_EQ(testing::readFile(path), "later corruption");

    // One second later the stamp ends in 14-07-10, a free name, so the same corrupt file can now
    // be moved aside.
    const auto nextSecond = profileFile(path, corruptionTime + std::chrono::seconds(1)).load();

    const auto laterBackup = scratch / "tasks.json.corrupt-2024-03-05T14-07-10Z";
    EXPECT_EQ(std::get<CorruptJSON>(nextSecond).backupURL, Url::fileUrl(laterBackup.string()));
    EXPECT_EQ(testing::readFile(laterBackup), "later corruption");
    EXPECT_EQ(testing::readFile(earlierBackup), "earlier corruption");
}

TEST(AtomicJSONFileSave, FailuresLeaveTheFolderAsItWas) {
    ScratchFolder scratch;
    const auto path = scratch / "settings.json";
    const auto file = profileFile(path);
    file.save(Profile{1, "Ann", corruptionTime});
    // The text of the first successful save is the baseline that the failed save must leave
    // untouched.
    const auto saved = testing::readFile(path);

    // Text that JSON cannot hold is refused by the encoder before anything is written.
    EXPECT_THROW(file.save(Profile{2, "\xff", corruptionTime}), nlohmann::json::type_error);
    // The single byte 0xFF is not valid UTF-8, which nlohmann::json refuses when it writes text.
    EXPECT_EQ(testing::readFile(path), saved);
    EXPECT_EQ(folderContents(scratch.path()), std::vector<std::string>{"settings.json"});

    // A folder in the target's place refuses the final rename; the temporary file must not stay behind.
    const auto blocked = scratch / "blocked.json";
    fs::create_directory(blocked);
    // The file inside would reveal it if a failed save emptied or replaced the folder.
    testing::writeFile(blocked / "inside", "kept");
    EXPECT_THROW(profileFile(blocked).save(Profile{}), fs::filesystem_error);
    EXPECT_EQ(folderContents(scratch.path()), (std::vector<std::string>{"blocked.json", "settings.json"}));
    EXPECT_EQ(testing::readFile(blocked / "inside"), "kept");
}

} // namespace
} // namespace kestro
