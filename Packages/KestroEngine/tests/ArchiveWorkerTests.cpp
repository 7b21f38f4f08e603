#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <vector>

#include <linux/landlock.h>

#include <gtest/gtest.h>

#include "OperationTesting.h"

#include "ArchiveFixtures.h"
#include "EngineTestPaths.h"
#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "Worker/Confinement.h"
#include "Worker/PrivateRoot.h"
#include "Worker/WorkerWire.h"

namespace kestro {

namespace {

using namespace std::chrono_literals;
using testing::ScratchFolder;

using testing::fileUrl;

// Reads every header and every entry's data under a job of its own, on a thread of its own; hands back what ended
// the read, if anything did.
std::future<std::exception_ptr> readAsJob(const std::filesystem::path &archive, bool allowRaw, JobControl &control,
                                          std::stop_token stopToken) {
    return std::async(std::launch::async, [archive, allowRaw, &control, stopToken] {
        const JobControl::Scope scope({&control, stopToken});
        try {
            LibarchiveReader reader({fileUrl(archive)}, std::nullopt, allowRaw);
            while (reader.nextEntry()) {
                reader.readData([](std::span<const std::byte>) {}, [](std::int64_t) {});
            }
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    });
}

std::string caseOf(const std::exception_ptr &ended) {
    if (!ended) {
        return "nothing";
    }
    try {
        std::rethrow_exception(ended);
    } catch (const ArchiveError &error) {
        return std::string(error.caseName());
    } catch (const LibarchiveFailure &failure) {
        return "libarchive: " + failure.message;
    } catch (...) {
        return "other";
    }
}

ArchiveWorkerSettings standIn(const std::string &behaviour, std::chrono::milliseconds stallLimit) {
    ArchiveWorkerSettings settings;
    settings.executable = kestro::testing::standInWorkerPath();
    settings.arguments = {behaviour};
    settings.stallLimit = stallLimit;
    return settings;
}

long landlockVersion() {
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

using FileConfinement = worker::Confinement::FileConfinement;

// Landlock where the kernel has it, a private root where it has none.
FileConfinement confinementOfThisKernel() {
    return landlockVersion() >= 1 ? FileConfinement::landlock : FileConfinement::privateRoot;
}

// Whether the last call failed as the confinement refuses a path outside it: Landlock denies it; a private root has
// nothing there, or only a read-only folder leading to what it holds.
bool refusedOutside(FileConfinement confinement) {
    return confinement == FileConfinement::landlock ? errno == EACCES : errno == ENOENT || errno == EROFS;
}

// Confines the calling process as a worker that reads "archive.zip" in `folder`, then tries what it may and may
// not do; one bit for each try that came out wrong. `expected` is how the files must have been confined.
int wronglyRefusedOrAllowed(const std::filesystem::path &folder, FileConfinement expected) {
    const auto confinement = worker::Confinement::restrictFiles({"the test", {folder / "archive.zip"}, std::nullopt});
    worker::Confinement::filterSystemCalls(worker::SystemCallFilter::Writes::nothing);
    int wrong = confinement == expected ? 0 : 32;
    if (::open((folder / "archive.zip").c_str(), O_RDONLY) < 0) {
        wrong |= 1;
    }
    if (::open((folder / "other.txt").c_str(), O_RDONLY) >= 0 || !refusedOutside(confinement)) {
        wrong |= 2;
    }
    // A worker that writes nothing may not open for writing: the filter refuses before Landlock would.
    if (::open((folder / "staging/new.txt").c_str(), O_WRONLY | O_CREAT, 0600) >= 0 || errno != EPERM) {
        wrong |= 4;
    }
    if (::socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EPERM) {
        wrong |= 8;
    }
    char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
    if (::execve("/bin/true", arguments, nullptr) >= 0 || errno != EPERM) {
        wrong |= 16;
    }
    return wrong;
}

// Confines the calling process as a worker that writes into "staging" in `folder`, where a link "planted" to the
// folder "outside" stands, then tries what it may and may not do; one bit for each try that came out wrong. Landlock
// alone refuses links; in a private root, as in the worker, the system-call filter does.
int wronglyRefusedOrAllowedInStaging(const std::filesystem::path &folder, FileConfinement expected) {
    const auto confinement =
        worker::Confinement::restrictFiles({"the test", {folder / "archive.zip"}, folder / "staging"});
    if (confinement == FileConfinement::privateRoot) {
        worker::Confinement::filterSystemCalls(worker::SystemCallFilter::Writes::stagingFiles);
    }
    int wrong = confinement == expected ? 0 : 32;
    const int made = ::open((folder / "staging/new.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (made < 0 || ::write(made, "x", 1) != 1) {
        wrong |= 1;
    }
    // Through mkdirat, as the worker's writer makes folders: the filter has no plain mkdir.
    if (::mkdirat(AT_FDCWD, (folder / "staging/sub").c_str(), 0700) != 0) {
        wrong |= 2;
    }
    // Even a writer that followed the link would be refused on the other side.
    if (::open((folder / "staging/planted/new.txt").c_str(), O_WRONLY | O_CREAT, 0600) >= 0 ||
        !refusedOutside(confinement)) {
        wrong |= 4;
    }
    if (::symlink("..", (folder / "staging/link").c_str()) == 0 ||
        errno != (confinement == FileConfinement::landlock ? EACCES : EPERM)) {
        wrong |= 8;
    }
    if (::open((folder / "other.txt").c_str(), O_WRONLY) >= 0 || !refusedOutside(confinement)) {
        wrong |= 16;
    }
    return wrong;
}

void writeProcFile(const char *path, const std::string &text) {
    std::ofstream(path) << text;
}

// In namespaces of its own, mounts a file system inside the folder "readable" of `folder`, then enters a private
// root that may read that folder, and tries to write on either side of the inner mount; one bit for each try that
// came out wrong, 64 where the test's own namespaces could not be had.
int wroteBelowAReadableFolder(const std::filesystem::path &folder) {
    const auto user = std::to_string(::getuid());
    const auto group = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return 64;
    }
    writeProcFile("/proc/self/setgroups", "deny");
    writeProcFile("/proc/self/uid_map", user + " " + user + " 1");
    writeProcFile("/proc/self/gid_map", group + " " + group + " 1");
    const auto inner = folder / "readable" / "inner";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", inner.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return 64;
    }
    worker::PrivateRoot::enter({folder / "readable"}, std::nullopt);
    int wrong = 0;
    if (::open((folder / "readable" / "outer.txt").c_str(), O_WRONLY | O_CREAT, 0600) >= 0 || errno != EROFS) {
        wrong |= 1;
    }
    if (::open((inner / "new.txt").c_str(), O_WRONLY | O_CREAT, 0600) >= 0 || errno != EROFS) {
        wrong |= 2;
    }
    return wrong;
}

sockaddr_un abstractAddress(const std::string &name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    return address;
}

// Confines the calling process's files, then tries to reach beyond its Landlock domain; one bit for each try that
// came out wrong. Where the kernel's Landlock scopes signals and abstract sockets, the files alone are confined, so
// that Landlock alone must refuse; elsewhere the system-call filter refuses them, as in the worker.
int wronglyReachedOutsideTheDomain(const std::string &abstractName, bool scoped) {
    worker::Confinement::restrictFiles({"the test", {}, std::nullopt});
    if (!scoped) {
        worker::Confinement::filterSystemCalls(worker::SystemCallFilter::Writes::nothing);
    }
    int wrong = 0;
    if (::kill(::getppid(), SIGURG) == 0 || errno != EPERM) {
        wrong |= 1;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = abstractAddress(abstractName);
    if ((socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr *>(&address),
                                  offsetof(sockaddr_un, sun_path) + 1 + abstractName.size()) == 0) ||
        errno != EPERM) {
        wrong |= 2;
    }
    if (::kill(::getpid(), 0) != 0) {
        wrong |= 4;
    }
    return wrong;
}

} // namespace

TEST(ArchiveWorker, CancelEndsAWorkerThatAnswersNothing) {
    ScratchFolder folder;
    folder.write("a.tar", "never read");
    const ArchiveWorkerSettings::Scope settings(standIn("silent", 1h));
    JobControl control;
    std::stop_source cancel;
    auto ended = readAsJob(folder / "a.tar", false, control, cancel.get_token());
    cancel.request_stop();
    ASSERT_EQ(ended.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(caseOf(ended.get()), "cancelled");
}

// A length the worker tells goes into the engine's sums: one that no data can have makes the archive damaged.
TEST(ArchiveWorker, ADataLengthThatNoDataCanHaveMakesTheArchiveDamaged) {
    for (const std::string behaviour : {"negative-count", "shrinking-count"}) {
        SCOPED_TRACE(behaviour);
        ScratchFolder folder;
        folder.write("a.tar", "never read");
        const ArchiveWorkerSettings::Scope settings(standIn(behaviour, 1h));
        auto reader = LibarchiveReader::counting({fileUrl(folder / "a.tar")}, std::nullopt, false);
        ASSERT_TRUE(reader.nextEntry());
        EXPECT_EQ(kestro::testing::thrownBy([&] { reader.countData({}); }),
                  ArchiveError::damaged(DamageReason::headerCorrupt));
    }
}

// The worker ends each entry's data at the size its header states (4 KiB here): more, however it comes, is a lie
// that makes the archive damaged before any byte past the size is handed on.
TEST(ArchiveWorker, DataPastAnEntrysStatedSizeMakesTheArchiveDamaged) {
    struct Case {
        std::string behaviour;
        std::function<void(const Url &, std::int64_t &handedOn)> read;
    };
    const auto readData = [](const Url &archive, std::int64_t &handedOn) {
        LibarchiveReader reader({archive}, std::nullopt, false);
        ASSERT_TRUE(reader.nextEntry());
        reader.readData([&](std::span<const std::byte> block) { handedOn += static_cast<std::int64_t>(block.size()); },
                        [&](std::int64_t hole) { handedOn += hole; });
    };
    const Case cases[] = {
        {"longer-data", readData},
        {"longer-hole", readData},
        {"longer-count",
         [](const Url &archive, std::int64_t &handedOn) {
             auto reader = LibarchiveReader::counting({archive}, std::nullopt, false);
             ASSERT_TRUE(reader.nextEntry());
             handedOn = reader.countData({});
         }},
        {"longer-placed",
         [](const Url &archive, std::int64_t &handedOn) {
             auto reader = LibarchiveReader::placing({archive}, std::nullopt, false,
                                                     {.stagingRoot = "/nowhere", .temporaryPrefix = "x", .places = {}});
             ASSERT_TRUE(reader.nextEntry());
             handedOn = reader.awaitPlaced({}).length;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        ScratchFolder folder;
        folder.write("a.tar", "never read");
        const ArchiveWorkerSettings::Scope settings(standIn(c.behaviour, 1h));
        std::int64_t handedOn = 0;
        EXPECT_EQ(kestro::testing::thrownBy([&] { c.read(fileUrl(folder / "a.tar"), handedOn); }),
                  ArchiveError::damaged(DamageReason::headerCorrupt));
        EXPECT_LE(handedOn, 4096);
    }
}

// Each damaged header the worker tells is kept until the entry after it is read: one before each header or the end
// is all that an archive can make, and the bound on headers bounds them. More is an answer out of turn.
TEST(ArchiveWorker, DamagedHeadersOneAfterAnotherMakeTheArchiveDamaged) {
    ScratchFolder folder;
    folder.write("a.tar", "never read");
    const ArchiveWorkerSettings::Scope settings(standIn("repeated-damage", 1h));
    auto reader = LibarchiveReader::counting({fileUrl(folder / "a.tar")}, std::nullopt, false);
    EXPECT_EQ(kestro::testing::thrownBy([&] { reader.nextEntry(); }),
              ArchiveError::damaged(DamageReason::headerCorrupt));
}

TEST(ArchiveWorker, AWorkerThatHangsOrCrashesMakesTheArchiveDamaged) {
    struct Case {
        std::string behaviour;
        std::chrono::milliseconds stallLimit;
    };
    for (const auto &[behaviour, stallLimit] : {Case{"silent", 300ms}, Case{"crash", 1h}}) {
        SCOPED_TRACE(behaviour);
        ScratchFolder folder;
        folder.write("a.tar", "never read");
        const ArchiveWorkerSettings::Scope settings(standIn(behaviour, stallLimit));
        JobControl control;
        auto ended = readAsJob(folder / "a.tar", false, control, {});
        ASSERT_EQ(ended.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(caseOf(ended.get()), "damaged");
    }
}

// Whether archives can be decoded on this system is the program's finding, made before a worker starts: one that
// cannot be confined decodes nothing, which is no damage of the archive, and the error says why. A worker's own
// claim that it cannot be confined is not taken: the archive could not be read.
TEST(ArchiveWorker, OnlyTheProgramFindsThatAWorkerCannotBeConfined) {
    struct Case {
        std::string name;
        std::optional<std::string> systemRefuses;
        std::string behaviour;
        ArchiveError error;
        std::string description;
    };
    const std::string reason = "no way to confine the archive worker: Operation not permitted";
    const Case cases[] = {
        {"the system cannot", reason, "crash", ArchiveError::confinementRefused(reason),
         "Archives can't be opened safely on this system"},
        {"a worker says so", std::nullopt, "unconfinable", ArchiveError::damaged(DamageReason::headerCorrupt), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.write("a.tar", "never read");
        ArchiveWorkerSettings settings = standIn(c.behaviour, 1h);
        settings.confinementCheck = [&c] { return c.systemRefuses; };
        const ArchiveWorkerSettings::Scope scope(settings);
        std::optional<ArchiveError> failure;
        try {
            LibarchiveReader reader({fileUrl(folder / "a.tar")}, std::nullopt, false, std::vector<std::int64_t>{},
                                    false);
            reader.nextHeaders();
        } catch (const ArchiveError &error) {
            failure = error;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->payload(), c.error.payload());
        if (!c.description.empty()) {
            EXPECT_EQ(failure->errorDescription(), c.description);
        }
    }
}

// A worker is not trusted to answer in turn: directory frames come only for a zip directory's listing, and never
// empty, however many of them it sends.
TEST(ArchiveWorker, DirectoryFramesAreTakenOnlyForADirectoryListingAndNeverEmpty) {
    struct Case {
        std::string behaviour;
        bool listsZipDirectory;
        std::string outcome;
    };
    const Case cases[] = {
        {"empty-directories", true, "damaged"},
        {"directory", false, "damaged"},
        {"directory", true, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour + (c.listsZipDirectory ? " listed" : " streamed"));
        ScratchFolder folder;
        folder.write("a.zip", "never read");
        const ArchiveWorkerSettings::Scope settings(standIn(c.behaviour, 1h));
        std::string outcome;
        try {
            LibarchiveReader reader({fileUrl(folder / "a.zip")}, std::nullopt, false, std::vector<std::int64_t>{},
                                    c.listsZipDirectory);
            for (auto batch = reader.nextHeaders(); !batch.empty(); batch = reader.nextHeaders()) {
                for (const RawEntry &header : batch) {
                    outcome.append(header.rawPath.begin(), header.rawPath.end());
                }
            }
        } catch (const ArchiveError &error) {
            outcome = error.caseName();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

// A stream whose header asks for the largest dictionary that libarchive accepts (128 MiB): it decodes within an
// ample budget and fails within a small one.
TEST(ArchiveWorker, ADecoderBeyondTheMemoryBudgetFails) {
    ScratchFolder folder;
    folder.write("a.txt", "hello");
    folder.run("xz --format=lzma a.txt");
    {
        std::fstream stream(folder / "a.txt.lzma", std::ios::in | std::ios::out | std::ios::binary);
        stream.seekp(1);
        const char dictionary[] = {0x00, 0x00, 0x00, 0x08};
        stream.write(dictionary, sizeof dictionary);
    }
    struct Case {
        std::int64_t budget;
        bool fails;
    };
    for (const auto &[budget, fails] : {Case{1LL << 30, false}, Case{32LL << 20, true}}) {
        SCOPED_TRACE(budget);
        ArchiveWorkerSettings limited;
        limited.memoryBudget = budget;
        const ArchiveWorkerSettings::Scope settings(limited);
        JobControl control;
        auto ended = readAsJob(folder / "a.txt.lzma", true, control, {});
        ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
        const auto outcome = caseOf(ended.get());
        if (fails) {
            EXPECT_NE(outcome, "nothing");
        } else {
            EXPECT_EQ(outcome, "nothing");
        }
    }
}

TEST(ArchiveWorker, DataThatWasNotAskedForIsRefused) {
    ScratchFolder folder;
    folder.write("a.txt", "data");
    folder.write("b.txt", "more");
    folder.run("bsdtar -cf a.tar a.txt b.txt");
    LibarchiveReader reader({fileUrl(folder / "a.tar")}, std::nullopt, false, std::vector<std::int64_t>{1});
    ASSERT_TRUE(reader.nextEntry());
    EXPECT_THROW(reader.readData([](std::span<const std::byte>) {}, [](std::int64_t) {}), LibarchiveFailure);
    ASSERT_TRUE(reader.nextEntry());
    std::string data;
    reader.readData([&](std::span<const std::byte> block) {
        data.append(reinterpret_cast<const char *>(block.data()), block.size());
    }, [](std::int64_t) {});
    EXPECT_EQ(data, "more");
    EXPECT_FALSE(reader.nextEntry());
}

// A file system mounted inside a folder that a private root lets the worker read is as read-only as the folder.
TEST(ArchiveWorkerConfinement, APrivateRootIsReadOnlyBelowItsReadableFoldersToo) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "readable" / "inner");
    EXPECT_EXIT(::_exit(wroteBelowAReadableFolder(folder.path())), ::testing::ExitedWithCode(0), "");
}

TEST(ArchiveWorkerConfinement, ReadsOnlyTheArchiveAndStartsNothing) {
    ScratchFolder folder;
    folder.write("archive.zip", "archive");
    folder.write("other.txt", "someone else's");
    std::filesystem::create_directory(folder / "staging");
    // In a child process: the confinement cannot be undone.
    EXPECT_EXIT(::_exit(wronglyRefusedOrAllowed(folder.path(), confinementOfThisKernel())),
                ::testing::ExitedWithCode(0), "");
}

TEST(ArchiveWorkerConfinement, SignalsAndAbstractSocketsStayInsideTheHelper) {
    const std::string name = "kestro-test-" + std::to_string(::getpid());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = abstractAddress(name);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address),
                     offsetof(sockaddr_un, sun_path) + 1 + name.size()),
              0);
    ASSERT_EQ(::listen(listening, 1), 0);
    EXPECT_EXIT(::_exit(wronglyReachedOutsideTheDomain(name, landlockVersion() >= 6)), ::testing::ExitedWithCode(0),
                "");
    ::close(listening);
}

TEST(ArchiveWorkerConfinement, WritesOnlyFoldersAndFilesInsideTheStagingFolder) {
    ScratchFolder folder;
    folder.write("archive.zip", "archive");
    folder.write("other.txt", "someone else's");
    std::filesystem::create_directory(folder / "staging");
    std::filesystem::create_directory(folder / "outside");
    std::filesystem::create_directory_symlink("../outside", folder / "staging/planted");
    EXPECT_EXIT(::_exit(wronglyRefusedOrAllowedInStaging(folder.path(), confinementOfThisKernel())),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "outside"));
}

TEST(WorkerWire, HeadersAndRequestsSurviveTheWire) {
    RawEntry full{.index = 7,
                  .rawPath = {0x66, 0xE9, 0x2F, 0x00, 0x78},
                  .fileType = 0xA000,
                  .size = -1,
                  .sizeIsSet = true,
                  .modifiedAt = Date(std::chrono::microseconds(-1'234'000'000)),
                  .mode = 0755,
                  .symlinkTarget = "../t",
                  .hardlinkTarget = "",
                  .isDataEncrypted = true,
                  .isMetadataEncrypted = true};
    const RawEntry sparse{.size = 1LL << 30, .sizeIsSet = true, .dataSize = 5};
    for (const RawEntry &entry : {RawEntry{}, full, sparse}) {
        const auto frame = worker::headerFrame(entry, "ZIP 2.0 (deflation)", 4096);
        const auto decoded = worker::decodeHeader(std::span<const std::byte>(frame).subspan(worker::frameHeaderSize));
        EXPECT_EQ(decoded.entry, entry);
        EXPECT_EQ(decoded.formatName, "ZIP 2.0 (deflation)");
        EXPECT_EQ(decoded.position, 4096);
        EXPECT_THROW(worker::decodeHeader(std::span<const std::byte>(frame).subspan(worker::frameHeaderSize, 9)),
                     std::runtime_error);
    }

    // A directory frame's entries replace whatever the vector they are decoded into held.
    const std::vector<RawEntry> batch{
        {.index = 3,
         .rawPath = {'d', '/'},
         .fileType = 0x4000,
         .sizeIsSet = true,
         .modifiedAt = Date(std::chrono::seconds(86400)),
         .mode = 0755,
         .isDataEncrypted = true,
         .compressedSize = 0,
         .crc32 = 0},
        {.index = 4, .rawPath = {0xE9}, .fileType = 0x8000, .size = 5},
    };
    std::vector<RawEntry> decodedBatch{full, full, full};
    const auto frame = worker::directoryFrame(batch, "ZIP 2.0 (uncompressed)", 9000);
    const auto directory =
        worker::decodeDirectory(std::span<const std::byte>(frame).subspan(worker::frameHeaderSize), decodedBatch);
    EXPECT_EQ(decodedBatch, batch);
    EXPECT_EQ(directory.formatName, "ZIP 2.0 (uncompressed)");
    EXPECT_EQ(directory.listingSize, 9000u);
    EXPECT_THROW(
        worker::decodeDirectory(std::span<const std::byte>(frame).subspan(worker::frameHeaderSize, 60), decodedBatch),
        std::runtime_error);

    const worker::Request request{
        .paths = {"/a/b.7z.001", "/a/b.7z.002"},
        .password = "p\nw",
        .allowRaw = true,
        .scope = worker::DataScope::selected,
        .selected = {1, 5},
        .counted = {.first = 7, .end = 9},
        .memoryBudget = 1LL << 33,
        .placement = worker::Placement{"/a/staging", ".kestro-part-x-worker-", {{1, {"d", "f"}}, {5, {"g"}}}, true},
        .maximumEntries = 12,
        .maximumNameBytes = 345};
    const auto decoded = worker::decodeRequest(worker::encode(request));
    EXPECT_EQ(decoded.paths, request.paths);
    EXPECT_EQ(decoded.password, request.password);
    EXPECT_TRUE(decoded.allowRaw);
    EXPECT_EQ(decoded.scope, worker::DataScope::selected);
    EXPECT_EQ(decoded.selected, request.selected);
    EXPECT_EQ(decoded.counted, request.counted);
    EXPECT_EQ(decoded.memoryBudget, request.memoryBudget);
    EXPECT_EQ(decoded.placement, request.placement);
    EXPECT_EQ(decoded.maximumEntries, 12);
    EXPECT_EQ(decoded.maximumNameBytes, 345);
    EXPECT_FALSE(worker::decodeRequest(worker::encode(worker::Request{})).placement);
}

// A directory frame's count is the worker's claim: entries are made only for what the frame can hold.
TEST(WorkerWire, ADirectoryFrameClaimingMoreEntriesThanItHoldsMakesNone) {
    worker::Encoder payload;
    payload.text("ZIP 2.0 (uncompressed)");
    payload.i64(1);
    payload.u32(0xFFFFFFFF);
    // A megabyte that would decode as some twenty thousand entries without names.
    payload.bytes().resize(payload.bytes().size() + (1U << 20));
    std::vector<RawEntry> entries;
    EXPECT_THROW(worker::decodeDirectory(payload.bytes(), entries), std::runtime_error);
    EXPECT_EQ(entries.capacity(), 0u);
}

} // namespace kestro
