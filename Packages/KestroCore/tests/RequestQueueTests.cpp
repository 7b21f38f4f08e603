/*
 * Runs RequestQueue against a real temporary folder: a test fills the container through enqueue or
 * by writing files itself, then checks both what the queue returns and which names remain on disk.
 * A request is a JSON file named after its id in "requests"; claim moves it to "processed", store
 * writes a result to "results", and purge clears old entries from those last two. Where age
 * matters the current time is an argument, so limits are tested to the second without waiting.
 * Failures that are hard to provoke on a real disk come from FileSystem subclasses handed to the
 * queue.
 */
#include "KestroCore/RequestQueue.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "KestroTesting/RefusingMoves.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text must be a valid date, because the parse result is dereferenced unchecked; pass
// well-formed literals.
Date at(std::string_view iso8601) {
    return *parseIso8601(iso8601);
}

Uuid uuid(std::string_view text) {
    return *Uuid::parse(text);
}

// Reads bytes without newline translation. A file that cannot be opened yields an empty string, so
// a comparison with expected text still fails.
std::string contentsOf(const fs::path &path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are written out before the next line of a test looks at the file.
void writeText(const fs::path &path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Returns void because ASSERT_EQ needs that. A failure here ends this helper, not the test that
// called it.
void setModificationDate(const fs::path &path, Date date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    // Access and modification time both get the whole second with zero nanoseconds, so an age of
    // 86400s is not blurred by a fraction.
    const timespec times[2] = {{seconds.time_since_epoch().count(), 0}, {seconds.time_since_epoch().count(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Directory order is unspecified, so the names are sorted before they are compared. Dot files and
// folders are listed too, which is how a leftover temporary file would show up. Throws when the
// folder does not exist.
std::vector<std::string> namesIn(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

class RequestQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::path(::testing::TempDir()) / "kestro-queue-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, hence the mutable string; the
        // container is set once the folder exists.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        container = name;
    }
    void TearDown() override { fs::remove_all(container); }

    // Requests with equal id and date but another action share a file name and differ in content,
    // which the claim test relies on.
    ActionRequest request(std::string_view id, std::string_view createdAt,
                          FinderAction action = FinderAction::extractHere) const {
        return {uuid(id), action, {Url::fileUrl("/tmp/a b.zip")}, at(createdAt), "42"};
    }
    fs::path requests() const { return container / "requests"; }
    fs::path processed() const { return container / "processed"; }
    fs::path results() const { return container / "results"; }

    fs::path container;
    // Builds a new queue object per call, so in the golden test the queue that loads is not the
    // one that wrote.
    RequestQueue queueIn() const { return RequestQueue(Url::fileUrl(container.string(), true)); }
};

// The ids differ in their last digit alone, so their file names sort as A, B, C.
constexpr std::string_view idA = "ACDE4800-0000-4000-8000-00000000000A";
constexpr std::string_view idB = "ACDE4800-0000-4000-8000-00000000000B";
constexpr std::string_view idC = "ACDE4800-0000-4000-8000-00000000000C";

TEST_F(RequestQueueTest, EnqueueWritesTheGoldenFileInAPrivateFolderWithNothingLeftOver) {
    const ActionRequest golden{uuid(idA),
                               FinderAction::testArchive,
                               {Url::fileUrl("/tmp/a b.zip"), Url::fileUrl("/tmp/dir", true)},
                               at("2025-03-01T09:30:00Z"),
                               "42"};
    queueIn().enqueue(golden);

    // Comparing the whole listing, not just looking for the file, also shows that no temporary
    // file stays behind.
    EXPECT_EQ(namesIn(requests()), std::vector<std::string>{std::string(idA) + ".json"});
    // Compared byte for byte: keys in alphabetical order, no white space, slashes escaped, the
    // space as %20, and a closing slash on the URL that was made as a directory.
    EXPECT_EQ(contentsOf(requests() / (std::string(idA) + ".json")),
              R"({"action":"archive.test","createdAt":"2025-03-01T09:30:00Z","id":")" + std::string(idA) +
                  R"(","sourceVersion":"42","urls":["file:\/\/\/tmp\/a%20b.zip","file:\/\/\/tmp\/dir\/"]})");
    EXPECT_EQ(fs::status(requests()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(queueIn().load(golden.id, golden.createdAt), golden);
}

TEST_F(RequestQueueTest, RequestsExpireOnlyAfterSixHundredSeconds) {
    const auto created = at("2025-03-01T10:00:00Z");
    // The limit itself still counts as live: 600 s is kept and 601 s is expired. A creation date
    // an hour in the future gives a negative age and does not expire.
    const struct {
        std::chrono::seconds age;
        bool expired;
    } cases[] = {{600s, false}, {601s, true}, {-3600s, false}};
    for (const auto &testCase : cases) {
        EXPECT_EQ(request(idA, "2025-03-01T10:00:00Z").isExpired(created + testCase.age), testCase.expired)
            << testCase.age.count();
    }

    const auto live = queueIn();
    live.enqueue(request(idA, "2025-03-01T10:00:00Z"));
    // The order matters: the call at 600 s must leave the file for the call at 601 s, which
    // returns nothing and deletes it.
    EXPECT_EQ(live.pending(created + 600s).size(), 1u);
    EXPECT_TRUE(live.pending(created + 601s).empty());
    EXPECT_TRUE(namesIn(requests()).empty());

    // A second request is needed because pending has already deleted the first. It shows that
    // load, too, removes an expired file.
    live.enqueue(request(idB, "2025-03-01T10:00:00Z"));
    EXPECT_EQ(live.load(uuid(idB), created + 601s), std::nullopt);
    EXPECT_TRUE(namesIn(requests()).empty());
}

TEST_F(RequestQueueTest, PendingReturnsOldestFirstAndDeletesOnlyBadJsonFiles) {
    const auto live = queueIn();
    // Created at seconds 5, 1 and 3, so the expected order B, C, A matches neither the order of
    // enqueuing nor that of the names.
    live.enqueue(request(idA, "2025-03-01T10:00:05Z"));
    live.enqueue(request(idB, "2025-03-01T10:00:01Z"));
    live.enqueue(request(idC, "2025-03-01T10:00:03Z"));
    writeText(requests() / "notes.txt", "keep");
    fs::create_directory(requests() / "folder");
    writeText(requests() / "ACDE4800-0000-4000-8000-0000000000F1.json", "{not json");
    // Starts from a valid request and changes one field, so the unknown action is the sole reason
    // to reject it.
    auto unknownAction = nlohmann::json(request("ACDE4800-0000-4000-8000-0000000000F2", "2025-03-01T10:00:00Z"));
    unknownAction["action"] = "archive.explode";
    writeText(requests() / "ACDE4800-0000-4000-8000-0000000000F2.json", unknownAction.dump());
    // A file whose content names another request: a claim by that id would move the other request's file.
    writeText(requests() / "ACDE4800-0000-4000-8000-0000000000F3.json",
              nlohmann::json(request(idA, "2025-03-01T10:00:00Z")).dump());

    std::vector<std::string> order;
    // The requests are at most 60 s old here, well within the 600 s limit, so the three bad files
    // vanish for their content and not for their age.
    for (const auto &pending : live.pending(at("2025-03-01T10:01:00Z"))) {
        order.push_back(pending.id.text());
    }

    EXPECT_EQ(order, (std::vector<std::string>{std::string(idB), std::string(idC), std::string(idA)}));
    EXPECT_EQ(namesIn(requests()), (std::vector<std::string>{std::string(idA) + ".json", std::string(idB) + ".json",
                                                             std::string(idC) + ".json", "folder", "notes.txt"}));
}

// Reading fails with EMFILE, as when the process has run out of file descriptors for a moment.
class OutOfDescriptors : public FileSystem {
public:
    // Reading alone is overridden; the other operations are inherited from the base class.
    std::error_code readFile(const std::filesystem::path &, std::string &) const override {
        return {EMFILE, std::generic_category()};
    }
};

TEST_F(RequestQueueTest, PendingKeepsAFileThatCannotBeReadForNowAndDropsItemsThatAreNoFile) {
    const auto live = queueIn();
    live.enqueue(request(idA, "2025-03-01T10:00:00Z"));
    const auto now = at("2025-03-01T10:01:00Z");

    const OutOfDescriptors exhausted;
    EXPECT_TRUE(RequestQueue(Url::fileUrl(container.string(), true), exhausted).pending(now).empty());
    // A passing read error must not cost the user a request: the file stays and the ordinary queue
    // returns it below.
    EXPECT_EQ(namesIn(requests()), std::vector<std::string>{std::string(idA) + ".json"});

    // A link is never followed and a FIFO never waited on: neither can hold a request.
    fs::create_symlink(requests() / (std::string(idA) + ".json"), requests() / (std::string(idB) + ".json"));
    // Opening a FIFO for reading blocks until a writer comes, so a queue that opened it plainly
    // would hang this test.
    ASSERT_EQ(mkfifo((requests() / (std::string(idC) + ".json")).c_str(), 0600), 0);
    ASSERT_EQ(live.pending(now).size(), 1u);
    // Both odd items carried a .json name, so they are removed, while the file the link pointed to
    // remains.
    EXPECT_EQ(namesIn(requests()), std::vector<std::string>{std::string(idA) + ".json"});
}

TEST_F(RequestQueueTest, LoadLeavesUnreadableFilesAndRejectsAMismatchedId) {
    const auto live = queueIn();
    const auto now = at("2025-03-01T10:00:00Z");
    // The "requests" folder does not exist yet, and load answers with nothing instead of throwing.
    EXPECT_EQ(live.load(uuid(idA), now), std::nullopt);

    fs::create_directories(requests());
    writeText(requests() / (std::string(idA) + ".json"), "{}");
    // File B holds request C. Pending deletes such a mismatch, whereas load refuses it and leaves
    // the file in place.
    writeText(requests() / (std::string(idB) + ".json"), nlohmann::json(request(idC, "2025-03-01T10:00:00Z")).dump());
    EXPECT_EQ(live.load(uuid(idA), now), std::nullopt);
    EXPECT_EQ(live.load(uuid(idB), now), std::nullopt);
    EXPECT_EQ(namesIn(requests()).size(), 2u);
}

TEST_F(RequestQueueTest, PendingOnAMissingFolderCreatesNothing) {
    EXPECT_TRUE(queueIn().pending(at("2025-03-01T10:00:00Z")).empty());
    // The container exists from SetUp, so an empty listing means that asking for pending requests
    // did not create "requests".
    EXPECT_TRUE(namesIn(container).empty());
}

TEST_F(RequestQueueTest, ClaimMovesTheLoadedFileOnceAndNeverReplaces) {
    // Also where the file system refuses the no-replace rename (NFS), and hard links too (many FUSE mounts).
    const FileSystem &standard = FileSystem::standard();
    const testing::RefusingMoves noFlag;
    const testing::RefusingMoves noFlagNoLink(std::errc::invalid_argument, std::errc::operation_not_permitted);
    for (const FileSystem *fileSystem :
         {&standard, static_cast<const FileSystem *>(&noFlag), static_cast<const FileSystem *>(&noFlagNoLink)}) {
        SCOPED_TRACE(fileSystem == &standard ? "standard" : fileSystem == &noFlag ? "no flag" : "no flag, no link");
        // Each round leaves files in "requests" and "processed", so the next file system must
        // start from an empty container.
        fs::remove_all(container);
        fs::create_directory(container);
        const RequestQueue live(Url::fileUrl(container.string(), true), *fileSystem);
        const auto first = request(idA, "2025-03-01T10:00:00Z");
        live.enqueue(first);
        EXPECT_TRUE(live.claim(first));
        // The first claim took the file out of "requests", so a second claim of the same request
        // finds nothing to move.
        EXPECT_FALSE(live.claim(first));
        EXPECT_EQ(namesIn(processed()), std::vector<std::string>{std::string(idA) + ".json"});

        // Already in "processed": the claim fails and both files stay as they are.
        live.enqueue(request(idA, "2025-03-01T10:00:00Z", FinderAction::joinFiles));
        const auto before = contentsOf(processed() / (std::string(idA) + ".json"));
        // The waiting file matches this request exactly, so the occupied name in "processed" is
        // what makes the claim fail.
        EXPECT_FALSE(live.claim(request(idA, "2025-03-01T10:00:00Z", FinderAction::joinFiles)));
        EXPECT_EQ(contentsOf(processed() / (std::string(idA) + ".json")), before);
        EXPECT_EQ(namesIn(requests()).size(), 1u);

        // Replaced after it was loaded: what moved is not the request that was judged.
        const auto loaded = request(idB, "2025-03-01T10:00:00Z");
        live.enqueue(loaded);
        // Same id and date, so this overwrites the file of the loaded request. Nothing named B is
        // in "processed" yet, which leaves the changed action as the reason for the refusal.
        live.enqueue(request(idB, "2025-03-01T10:00:00Z", FinderAction::openSettings));
        EXPECT_FALSE(live.claim(loaded));
    }
}

TEST_F(RequestQueueTest, StoredResultsRoundTripAndAFailureWithoutURLHasNoKey) {
    const ActionResult result{uuid(idA),
                              {Url::fileUrl("/in/a.zip")},
                              {{Url::fileUrl("/in/b.zip"), "damaged"}, {std::nullopt, "cancelled"}},
                              {Url::fileUrl("/out/a", true)},
                              1.5};
    queueIn().store(result);
    const auto text = contentsOf(results() / (std::string(idA) + ".json"));
    const auto document = nlohmann::json::parse(text);
    // A missing URL is left out of the object, not written as null.
    EXPECT_EQ(document["failures"][1], nlohmann::json({{"reason", "cancelled"}}));
    EXPECT_EQ(document.get<ActionResult>(), result);
    EXPECT_FALSE(result.isCompleteSuccess());

    auto withoutFailures = document;
    withoutFailures.erase("failures");
    // A missing list is an error and is not read as an empty one.
    EXPECT_ANY_THROW(withoutFailures.get<ActionResult>());
}

TEST_F(RequestQueueTest, PurgeRemovesOnlyEntriesOlderThanTheLimit) {
    const auto now = at("2025-03-02T12:00:00Z");
    fs::create_directories(processed());
    fs::create_directories(results());
    fs::create_directories(requests());
    // An age of exactly 86400 s is kept and 86401 s is removed, whatever the extension. The entry
    // in "requests" is ten times older and stays, since purge does not touch that folder.
    const struct {
        fs::path path;
        std::chrono::seconds age;
        bool kept;
    } cases[] = {
        {processed() / "day.json", 86400s, true},       {processed() / "older.json", 86401s, false},
        {results() / "day.json", 86400s, true},         {results() / "older.txt", 86401s, false},
        {requests() / "older.json", 86401s * 10, true},
    };
    fs::create_directory(processed() / "folder");
    writeText(processed() / "folder" / "inner", "x");
    // Must follow the write of "inner", because adding an entry renews the folder's own
    // modification date. The file inside is new, so the folder's date decides, and removal has to
    // work on a folder that is not empty.
    setModificationDate(processed() / "folder", now - 86401s);
    for (const auto &testCase : cases) {
        writeText(testCase.path, "{}");
        setModificationDate(testCase.path, now - testCase.age);
    }

    queueIn().purge(86400s, now);

    EXPECT_FALSE(fs::exists(processed() / "folder"));
    for (const auto &testCase : cases) {
        EXPECT_EQ(fs::exists(testCase.path), testCase.kept) << testCase.path;
    }
}

} // namespace
} // namespace kestro
