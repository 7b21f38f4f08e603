/*
 * Runs SplitOperation on real files in a scratch folder and checks the parts it makes, the names
 * it gives them and what it leaves behind. SplitFixture lays out the folders and plan() turns them
 * into a SplitPlan; hooks, a FileSystem or a JobControl::Scope then steer a run into a conflict, a
 * cancel or a failure. Results are read back from disk as well as from JobResult, because a run
 * that fails must leave the output folder as it found it and no staging folder beside the parts.
 */
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CancellingFileSystem.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/JoinOperation.h"
#include "KestroEngine/SplitOperation.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/PrivateTrash.h"
#include "KestroTesting/ScratchFolder.h"
#include "VolumeFixtures.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::holdsStagingFolder;
using testing::ScratchFolder;
using testing::sortedNamesIn;

// The smallest part size a split accepts: RefusesVolumesBelowTheMinimum shows 65,535 being
// refused. Staying at this limit keeps the test files small.
constexpr std::int64_t volume = 65'536;

// A source file in "in" and an empty output folder "out".
struct SplitFixture {
    // Must stay the first member: the paths and the trash below are built from it in declaration
    // order, and it is destroyed last, after the trash that lies inside it.
    ScratchFolder scratch;
    // Replaced parts go here, never to the user's Trash.
    testing::PrivateTrash trash{scratch / "Trash"};
    fs::path source = scratch / "in" / "movie.mkv";
    fs::path out = scratch / "out";

    explicit SplitFixture(const std::string &contents) {
        scratch.write("in/movie.mkv", contents);
        fs::create_directory(out);
    }
    // With the default policy and no resolver hook, a taken name gives a renamed set instead of a
    // replacement, so a test about replacing has to pass a policy or an answer.
    SplitPlan plan(OutputConflictPolicy policy = OutputConflictPolicy::ask, std::int64_t volumeBytes = volume) const {
        return {Url::fileUrl(source.string()), volumeBytes, Url::fileUrl(out.string(), true), policy};
    }
    // The short default text differs from the patterned bytes of a new part, so an old part that
    // was wrongly kept shows up when the contents are compared.
    void existing(const std::string &name, const std::string &text = "old") const {
        testing::writeFile(out / name, text);
    }
    std::string read(const std::string &name) const { return testing::readFile(out / name); }
};

std::vector<std::string> lastComponents(const std::vector<Url> &urls) {
    std::vector<std::string> names;
    for (const auto &url : urls) {
        names.push_back(url.lastPathComponent());
    }
    return names;
}

TEST(SplitOperation, SplitThenJoinGivesBackTheSameBytes) {
    struct Case {
        const char *what;
        std::int64_t size;
        std::size_t parts;
        const char *lastPart;
    };
    // An empty source still gives one part, of zero bytes. The last case is 65,536 * 1000 + 1 =
    // 65,536,001 bytes, so part 1,001 holds a single byte and its number has grown from three
    // digits to four.
    const Case cases[] = {
        {"empty source", 0, 1, "movie.mkv.001"},
        {"exactly one part", volume, 1, "movie.mkv.001"},
        {"one byte over a part", volume + 1, 2, "movie.mkv.002"},
        {"more than 999 parts", volume * 1000 + 1, 1001, "movie.mkv.1001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string contents = testing::patternedBytes(c.size);
        SplitFixture fixture(contents);

        const JobResult split = SplitOperation::run(fixture.plan());
        // Has to stop the test on a wrong count, since front() and back() below need at least one
        // URL.
        ASSERT_EQ(split.outputURLs.size(), c.parts);
        EXPECT_EQ(split.succeededEntries, static_cast<std::int64_t>(c.parts));
        EXPECT_EQ(split.bytesWritten, c.size);
        EXPECT_EQ(split.outputURLs.back().lastPathComponent(), c.lastPart);
        // The first part is full unless the source is shorter than a part: 0 bytes for the empty
        // source and 65,536 for the other three.
        EXPECT_EQ(fixture.read(split.outputURLs.front().lastPathComponent()).size(),
                  static_cast<std::size_t>(std::min(c.size, volume)));

        // The joined file lies beside "out" and not in it, so it cannot be taken for a part. The
        // join is given only the first part's URL and has to find the rest itself, 1,001 files in
        // the largest case.
        const Url joined = Url::fileUrl((fixture.scratch / "joined.mkv").string());
        const JobResult join =
            JoinOperation::run(JoinPlan(split.outputURLs.front(), joined, OutputConflictPolicy::ask));
        EXPECT_EQ(join.succeededEntries, static_cast<std::int64_t>(c.parts));
        // Compared with == inside EXPECT_TRUE so that a mismatch does not print up to 65 MB of
        // contents.
        EXPECT_TRUE(testing::readFile(joined.path()) == contents);
        EXPECT_FALSE(holdsStagingFolder(fixture.out));
    }
}

TEST(SplitOperation, RefusesVolumesBelowTheMinimum) {
    SplitFixture fixture("abc");
    EXPECT_EQ(errorOf([&] { SplitOperation::run(fixture.plan(OutputConflictPolicy::ask, volume - 1)); }),
              ArchiveError::engineFailed(EngineID::libarchive, -1, "volume size below minimum"));
    // The refusal must leave the output folder as empty as the fixture made it.
    EXPECT_TRUE(sortedNamesIn(fixture.out).empty());
}

TEST(SplitOperation, FolderSourceIsNotSplit) {
    SplitFixture fixture("abc");
    // Uses the fixture's empty "out" folder as the source and names no destination. The error
    // carries the last component of the source, hence "out" below.
    const SplitPlan plan(Url::fileUrl(fixture.out.string(), true), volume, std::nullopt, OutputConflictPolicy::ask);
    EXPECT_EQ(errorOf([&] { SplitOperation::run(plan); }), ArchiveError::unsupportedFormat("out"));
}

TEST(SplitOperation, TakenNamesFollowThePolicy) {
    // 2 * 65,536 + 5 = 131,077 bytes, which makes parts of 65,536, 65,536 and 5 bytes. That is why
    // each case expects three names.
    const std::string contents = testing::patternedBytes(2 * volume + 5);
    struct Case {
        const char *what;
        OutputConflictPolicy policy;
        std::vector<std::string> taken;
        std::optional<ConflictDecision> answer;
        std::vector<std::string> expected;
    };
    // The set keeps one base name for all its parts. In the second case movie.mkv.001 blocks the
    // first base and movie (1).mkv.002 blocks the next, although its .001 is free, so the suffix
    // is added once more and the set becomes "movie (1) (1)".
    const Case cases[] = {
        {"rename moves the whole set to a free base",
         OutputConflictPolicy::rename,
         {"movie.mkv.001"},
         std::nullopt,
         {"movie (1).mkv.001", "movie (1).mkv.002", "movie (1).mkv.003"}},
        {"rename skips a base taken by any part",
         OutputConflictPolicy::rename,
         {"movie.mkv.001", "movie (1).mkv.002"},
         std::nullopt,
         {"movie (1) (1).mkv.001", "movie (1) (1).mkv.002", "movie (1) (1).mkv.003"}},
        {"replace replaces what exists and moves the rest in",
         OutputConflictPolicy::replace,
         {"movie.mkv.002"},
         std::nullopt,
         {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"}},
        {"ask answered overwrite replaces",
         OutputConflictPolicy::ask,
         {"movie.mkv.003"},
         ConflictDecision::overwrite,
         {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"}},
        {"ask answered rename renames",
         OutputConflictPolicy::ask,
         {"movie.mkv.003"},
         ConflictDecision::rename,
         {"movie (1).mkv.001", "movie (1).mkv.002", "movie (1).mkv.003"}},
        {"ask without a resolver renames",
         OutputConflictPolicy::ask,
         {"movie.mkv.002"},
         std::nullopt,
         {"movie (1).mkv.001", "movie (1).mkv.002", "movie (1).mkv.003"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SplitFixture fixture(contents);
        for (const auto &name : c.taken) {
            fixture.existing(name);
        }
        std::vector<Url> asked;
        VolumeHooks hooks;
        // The hook is left unset when a case has no answer; under the ask policy that is the "ask
        // without a resolver" case.
        if (c.answer) {
            hooks.resolveOutputConflict = [&](const Url &url) {
                asked.push_back(url);
                return *c.answer;
            };
        }

        const JobResult result = SplitOperation::run(fixture.plan(c.policy), hooks);
        EXPECT_EQ(lastComponents(result.outputURLs), c.expected);
        // Joining the parts in number order must give the source again, so an old part left under
        // one of the expected names would break the comparison.
        EXPECT_EQ(fixture.read(c.expected[0]) + fixture.read(c.expected[1]) + fixture.read(c.expected[2]), contents);
        if (c.answer) {
            // Asked once, about the set's first name, even when only a later part exists.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].lastPathComponent(), "movie.mkv.001");
        }
    }
}

TEST(SplitOperation, ReplacingASetTrashesOnlyTheOldSetsOwnParts) {
    const std::string contents = testing::patternedBytes(volume + 1);
    // The same outcome is wanted on both ways to a replacement: the empty answer stands for the
    // replace policy, the other for the ask policy with a hook that says overwrite.
    for (const auto answer : {std::optional<ConflictDecision>{}, std::optional{ConflictDecision::overwrite}}) {
        SCOPED_TRACE(answer ? "ask answered overwrite" : "replace");
        SplitFixture fixture(contents);
        // The old set is the run .001 to .003; the other numbered names beside it belong to someone else.
        for (const char *name : {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003", "movie.mkv.005", "movie.mkv.0004",
                                 "movie.mkv.2024", "movie.mkv.7", "movie.mkv.notes", "movie.mkv.01", "other.mkv.003"}) {
            fixture.existing(name);
        }
        VolumeHooks hooks;
        if (answer) {
            hooks.resolveOutputConflict = [&](const Url &) { return *answer; };
        }

        SplitOperation::run(fixture.plan(answer ? OutputConflictPolicy::ask : OutputConflictPolicy::replace), hooks);
        // The old run ends at the gap where .004 would be, so .005 stays, and .0004 does not fill
        // that gap because its number is padded to four digits. The list is in string order, which
        // puts .0004 before .001.
        EXPECT_EQ(sortedNamesIn(fixture.out),
                  (std::vector<std::string>{"movie.mkv.0004", "movie.mkv.001", "movie.mkv.002", "movie.mkv.005",
                                            "movie.mkv.01", "movie.mkv.2024", "movie.mkv.7", "movie.mkv.notes",
                                            "other.mkv.003"}));
        EXPECT_EQ(fixture.read("movie.mkv.001") + fixture.read("movie.mkv.002"), contents);
        EXPECT_EQ(sortedNamesIn(fixture.trash.files()),
                  (std::vector<std::string>{"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"}));
    }
}

TEST(SplitOperation, ACancelOnceThePartsMoveReplacesTheWholeSet) {
    const std::string contents = testing::patternedBytes(volume + 1);
    SplitFixture fixture(contents);
    for (const char *name : {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"}) {
        fixture.existing(name);
    }
    std::stop_source stop;
    JobControl control;
    // The stop token reaches the run through this scope and not as an argument of run(), so the
    // scope has to stay alive during the call.
    const JobControl::Scope scope({&control, stop.get_token()});

    const JobResult result =
        SplitOperation::run(fixture.plan(OutputConflictPolicy::replace), {}, {}, testing::CancellingFileSystem(stop));

    // Shows that the cancel really came. Without this check the test would also pass if the file
    // system never asked for a stop.
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_EQ(lastComponents(result.outputURLs), (std::vector<std::string>{"movie.mkv.001", "movie.mkv.002"}));
    // The old .003 has to be gone too: once the parts are moving, the replacement is carried
    // through, and the call returns a result where an earlier cancel would throw.
    EXPECT_EQ(sortedNamesIn(fixture.out), (std::vector<std::string>{"movie.mkv.001", "movie.mkv.002"}));
    EXPECT_EQ(fixture.read("movie.mkv.001") + fixture.read("movie.mkv.002"), contents);
}

TEST(SplitOperation, AnOldPartThatIsNoLongerAFileIsLeftAlone) {
    const std::string contents = testing::patternedBytes(volume + 1);
    SplitFixture fixture(contents);
    for (const char *name : {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"}) {
        fixture.existing(name);
    }
    // While the prompt is open, something else puts a folder in place of the old third part.
    VolumeHooks hooks;
    // The hook is called from within the run, so the folder appears after the split has begun and
    // before the overwrite answer is acted on.
    hooks.resolveOutputConflict = [&](const Url &) {
        fs::remove(fixture.out / "movie.mkv.003");
        fs::create_directory(fixture.out / "movie.mkv.003");
        testing::writeFile(fixture.out / "movie.mkv.003" / "inside", "x");
        return ConflictDecision::overwrite;
    };

    const JobResult result = SplitOperation::run(fixture.plan(OutputConflictPolicy::ask), hooks);

    // The new set needs only two names, so .003 matters here only as a member of the old set. It
    // is a folder by now and may be neither trashed nor emptied.
    EXPECT_EQ(lastComponents(result.outputURLs), (std::vector<std::string>{"movie.mkv.001", "movie.mkv.002"}));
    EXPECT_TRUE(fs::exists(fixture.out / "movie.mkv.003" / "inside"));
}

TEST(SplitOperation, SourcesThatAreNoRegularFilesAreNotSplitAndNeverBlock) {
    SplitFixture fixture("abc");
    // The link points to a regular file and is still refused, so the type that counts is that of
    // the link itself and not of its target.
    fs::create_symlink(fixture.source, fixture.scratch / "in" / "link.mkv");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. A split
    // that opened its source before checking the type would hang the test.
    ASSERT_EQ(::mkfifo((fixture.scratch / "in" / "pipe.mkv").c_str(), 0600), 0);
    for (const char *name : {"link.mkv", "pipe.mkv"}) {
        const SplitPlan plan(Url::fileUrl((fixture.scratch / "in" / name).string()), volume, std::nullopt,
                             OutputConflictPolicy::ask);
        EXPECT_EQ(errorOf([&] { SplitOperation::run(plan); }), ArchiveError::unsupportedFormat(name));
    }
}

// Fails every move into the output folder, as a full or refusing destination would.
class RefusingMoves : public FileSystem {
public:
    // The one operation overridden, so staging and copying work as usual and the run fails only
    // when finished parts are to take their names.
    std::error_code renameNoReplace(const fs::path &, const fs::path &) const override {
        return std::make_error_code(std::errc::permission_denied);
    }
};

TEST(SplitOperation, EveryWayOutRemovesTheStagingFolder) {
    const std::string contents = testing::patternedBytes(3 * volume);
    const RefusingMoves refusingMoves;
    struct Case {
        const char *what;
        std::function<void(SplitFixture &, std::stop_source &, VolumeHooks &)> arrange;
        // Held by reference because FileSystem is used through its virtual methods; refusingMoves
        // is declared ahead of the table and so outlives it.
        const FileSystem &fileSystem;
        std::string errorCase; // empty for success
        std::string detail;
    };
    const auto nothing = [](SplitFixture &, std::stop_source &, VolumeHooks &) {};
    const Case cases[] = {
        {"success", nothing, FileSystem::standard(), "", ""},
        {"source ends early",
         [](SplitFixture &fixture, std::stop_source &, VolumeHooks &hooks) {
             // The source has 196,608 bytes and is cut to 32,768 at the first progress report.
             // Later reports set the same length again, which changes nothing.
             hooks.progress = [&fixture](const JobProgress &) { fs::resize_file(fixture.source, volume / 2); };
         },
         FileSystem::standard(), "engineFailed", "source ended early"},
        {"cancelled while copying",
         [](SplitFixture &, std::stop_source &stop, VolumeHooks &hooks) {
             // The stop is asked for from a progress report, while bytes are still being copied.
             hooks.progress = [&stop](const JobProgress &) { stop.request_stop(); };
         },
         FileSystem::standard(), "cancelled", ""},
        {"conflict answered skip",
         [](SplitFixture &fixture, std::stop_source &, VolumeHooks &hooks) {
             fixture.existing("movie.mkv.002");
             // Skipping makes no sense for part of a set, so this answer ends the whole split as
             // cancelled.
             hooks.resolveOutputConflict = [](const Url &) { return ConflictDecision::skip; };
         },
         FileSystem::standard(), "cancelled", ""},
        {"move refused", nothing, refusingMoves, "permissionDenied", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SplitFixture fixture(contents);
        std::stop_source stop;
        JobControl control;
        JobControl::Scope scope({&control, stop.get_token()});
        VolumeHooks hooks;
        c.arrange(fixture, stop, hooks);
        // Taken after arrange, because the skip case adds an old part that must still be there
        // afterwards.
        const auto before = sortedNamesIn(fixture.out);

        const auto error = errorOf([&] { SplitOperation::run(fixture.plan(), hooks, {}, c.fileSystem); });
        EXPECT_FALSE(holdsStagingFolder(fixture.out));
        EXPECT_EQ(error ? std::string(error->caseName()) : "", c.errorCase);
        if (error) {
            EXPECT_NE(error->diagnostics().find(c.detail), std::string::npos) << error->diagnostics();
            // Checked on failure only, since a successful run adds its three parts to the folder.
            EXPECT_EQ(sortedNamesIn(fixture.out), before);
        }
    }
}

} // namespace
} // namespace kestro
