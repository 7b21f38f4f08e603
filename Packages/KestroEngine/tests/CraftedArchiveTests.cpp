#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/TestOperation.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const ExecutionPlan inOrder(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");

// The size of every regular file below `folder`.
std::map<std::string, std::int64_t> filesBelow(const fs::path &folder) {
    std::map<std::string, std::int64_t> files;
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files.emplace(fs::relative(item.path(), folder).string(), static_cast<std::int64_t>(item.file_size()));
        }
    }
    return files;
}

// The room that the regular files below `folder` take on disk.
std::int64_t allocatedBelow(const fs::path &folder) {
    std::int64_t allocated = 0;
    if (!fs::exists(folder)) {
        return allocated;
    }
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (item.is_regular_file() && ::stat(item.path().c_str(), &status) == 0) {
            allocated += static_cast<std::int64_t>(status.st_blocks) * 512;
        }
    }
    return allocated;
}

// A 16 MiB disk image holding 12 KiB of data, the rest holes, in a GNU sparse tar.
constexpr const char *sparseImage = "truncate -s 16M image && for block in 0 1000 3000; do "
                                    "head -c 4096 /dev/urandom | dd of=image bs=4096 seek=$block conv=notrunc "
                                    "status=none; done && ";

// A pax tar of one sparse file `big` declaring `declared` bytes (in Python), with five bytes of data in the middle.
std::string paxSparse(const std::string &archive, const std::string &declared) {
    return "python3 - <<'EOF'\n"
           "import io, tarfile\n"
           "size = " +
           declared +
           "\n"
           "body = ('1\\n%d\\n5\\n' % (size // 2)).encode().ljust(512, b'\\0') + b'hello'\n"
           "info = tarfile.TarInfo('GNUSparseFile.0/big')\n"
           "info.size = len(body)\n"
           "info.pax_headers = {'GNU.sparse.major': '1', 'GNU.sparse.minor': '0', 'GNU.sparse.name': 'big',\n"
           "                    'GNU.sparse.realsize': str(size)}\n"
           "with tarfile.open('../" +
           archive +
           "', 'w', format=tarfile.PAX_FORMAT) as tar:\n"
           "    tar.addfile(info, io.BytesIO(body))\n"
           "EOF\n";
}

// A tar.gz whose last file deflate keeps stored, so that a flipped byte of it decodes without complaint. It is longer
// than a block of the stream: its trailer is met while the file is read, not as the archive opens.
constexpr const char *storedTarGz = R"(python3 - <<'EOF'
import random
open('large.bin', 'wb').write(random.Random(7).randbytes(3000000))
open('a.txt', 'w').write('alpha\n')
EOF
tar -cf - a.txt large.bin | gzip -n > ../%s)";

std::string madeAs(const char *command, const std::string &archive) {
    std::string made(command);
    made.replace(made.find("%s"), 2, archive);
    return made;
}

// Flips one bit of the byte at `offset` (Python's index, negative from the end), or of the first byte of the
// large file's data when `offset` is empty.
std::string flipping(const std::string &archive, const std::string &offset) {
    return "python3 - <<'EOF'\n"
           "import random\n"
           "data = bytearray(open('" +
           archive +
           "', 'rb').read())\n"
           "at = " +
           (offset.empty() ? "data.find(random.Random(7).randbytes(3000000)[100000:100032])" : offset) +
           "\n"
           "assert at != -1\n"
           "data[at] ^= 1\n"
           "open('" +
           archive + "', 'wb').write(data)\nEOF\n";
}

struct CraftedCase {
    std::string behaviour;
    std::string archive;
    // Run inside "input", writing the archive at the top of the scratch folder.
    std::string make;
    // Run at the top of the scratch folder once the archive is listed.
    std::string damage{};
    // What a listing of the archive as it finally stands throws.
    std::optional<ArchiveError> listError{};
    // What the test and both extractions throw, when they do.
    std::optional<ArchiveError> readError{};
    std::map<std::string, std::int64_t> files{};
    std::vector<EntryFailure> extractFailures{};
    std::vector<EntryFailure> testFailures{};
    // The most room that the extracted files may take on disk, where holes must stay holes.
    std::optional<std::int64_t> allocatedAtMost{};
};

// Archives that strangers make or damage, each through the listing, the test, the extraction after the listing and
// the extraction in one pass.
TEST(CraftedArchiveTests, EveryPathReadsTheArchiveAlike) {
    ScratchFolder scratch;
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    const ArchiveError damagedHeader = ArchiveError::damaged(DamageReason::headerCorrupt);
    const ArchiveError endsEarly = ArchiveError::damaged(DamageReason::unexpectedEOF);
    const std::vector<CraftedCase> cases{
        {.behaviour = "a tar.gz whose data no longer matches its trailer's CRC",
         .archive = "data.tar.gz",
         .make = madeAs(storedTarGz, "data.tar.gz"),
         .damage = flipping("data.tar.gz", ""),
         .listError = ArchiveError::crcMismatch("data.tar.gz"),
         .readError = ArchiveError::crcMismatch("data.tar.gz")},
        {.behaviour = "a tar.gz whose trailer states another size",
         .archive = "trailer.tar.gz",
         .make = madeAs(storedTarGz, "trailer.tar.gz"),
         .damage = flipping("trailer.tar.gz", "-4"),
         .listError = ArchiveError::crcMismatch("trailer.tar.gz"),
         .readError = ArchiveError::crcMismatch("trailer.tar.gz")},
        {.behaviour = "a tar.gz with zeros after its stream, as a blocked write leaves them",
         .archive = "padded.tar.gz",
         .make =
             "printf alpha > a.txt && tar -czf ../padded.tar.gz a.txt && head -c 1000 /dev/zero >> ../padded.tar.gz",
         .files = {{"a.txt", 5}}},
        {.behaviour = "a tar.xz whose block check fails past the tar's end",
         .archive = "end.tar.xz",
         .make = "printf alpha > a.txt && tar -cf ../end.tar a.txt && head -c 4000000 /dev/zero >> ../end.tar && "
                 "xz ../end.tar",
         // The last byte of the block's check, which the index and the stream's footer follow.
         .damage = flipping("end.tar.xz", "len(data) - 12 - (int.from_bytes(data[-8:-4], 'little') + 1) * 4 - 1"),
         .listError = damagedHeader,
         .readError = damagedHeader},
        {.behaviour = "a small tar.gz cut short in its trailer, as a broken-off download leaves it",
         .archive = "short.tar.gz",
         .make = "printf alpha > a.txt && tar -czf ../short.tar.gz a.txt",
         .damage = "truncate -s -4 short.tar.gz",
         .listError = endsEarly,
         .readError = endsEarly},
        {.behaviour = "a tar.xz cut short",
         .archive = "short.tar.xz",
         .make = "printf alpha > a.txt && tar -cJf ../short.tar.xz a.txt",
         .damage = "truncate -s -4 short.tar.xz",
         .listError = endsEarly,
         .readError = endsEarly},
        {.behaviour = "a sparse entry that is all hole",
         .archive = "sparse.tar",
         .make = "truncate -s 1M hole && tar --sparse -cf ../sparse.tar hole",
         .files = {{"hole", 1024 * 1024}}},
        {.behaviour = "a disk image that is mostly hole",
         .archive = "image.tar",
         .make = std::string(sparseImage) + "tar --sparse -cf ../image.tar image",
         .files = {{"image", 16 * 1024 * 1024}},
         .allocatedAtMost = 1024 * 1024},
        {.behaviour = "a disk image that is mostly hole, beside a link that the engine writes around it",
         .archive = "linked.tar",
         .make = std::string(sparseImage) + "ln -s image link && tar --sparse -cf ../linked.tar image link",
         .files = {{"image", 16 * 1024 * 1024}},
         .allocatedAtMost = 1024 * 1024},
        {.behaviour = "a few hundred bytes declaring a hole of a GiB",
         .archive = "big.tar",
         .make = paxSparse("big.tar", "1 << 30"),
         .files = {{"big", 1LL << 30}},
         .allocatedAtMost = 1024 * 1024},
        {.behaviour = "a header whose checksum fails between two good ones",
         .archive = "header.tar",
         .make = "printf alpha > a.txt && printf bravo > b.txt && printf charlie > c.txt && "
                 "tar --format ustar -cf ../header.tar a.txt b.txt c.txt && "
                 "printf 9 | dd of=../header.tar bs=1 seek=$((1024 + 148)) conv=notrunc status=none",
         .files = {{"a.txt", 5}, {"c.txt", 7}},
         .extractFailures = {{"header.tar", damagedHeader}},
         .testFailures = {{"header.tar", damagedHeader}}},
        {.behaviour = "a tar of a folder's '.'",
         .archive = "dot.tar",
         .make = "mkdir -p dot/sub && printf a > dot/a.txt && printf bb > dot/sub/b.txt && tar -C dot -cf ../dot.tar .",
         .files = {{"a.txt", 1}, {"sub/b.txt", 2}}},
        {.behaviour = "a zip member without a name",
         .archive = "unnamed.zip",
         .make = "python3 -c \"import zipfile\n"
                 "z = zipfile.ZipFile('../unnamed.zip', 'w')\n"
                 "z.writestr(zipfile.ZipInfo(''), 'x'); z.writestr(zipfile.ZipInfo('ok.txt'), 'ok')\n"
                 "z.close()\"",
         .files = {{"ok.txt", 2}},
         .extractFailures = {{"", ArchiveError::unsafePath("")}}},
        {.behaviour = "hard links that leave the destination",
         .archive = "links.tar",
         .make =
             "python3 -c \"import tarfile, io\n"
             "t = tarfile.open('../links.tar', 'w')\n"
             "i = tarfile.TarInfo('ok.txt'); i.size = 2; t.addfile(i, io.BytesIO(b'ok'))\n"
             "for name, target in [('in.txt', 'ok.txt'), ('up.txt', '../outside.txt'), ('abs.txt', '/etc/hosts')]:\n"
             "    i = tarfile.TarInfo(name); i.type = tarfile.LNKTYPE; i.linkname = target; t.addfile(i)\n"
             "t.close()\"",
         .files = {{"ok.txt", 2}, {"in.txt", 2}},
         .extractFailures = {{"up.txt", ArchiveError::unsafePath("up.txt")},
                             {"abs.txt", ArchiveError::unsafePath("abs.txt")}}},
    };
    const fs::path out = scratch / "out";
    const ExtractOptions options{.destination = ExtractDestination::custom(testing::fileUrl(out, true)),
                                 .conflictPolicy = ConflictPolicy::rename};
    for (const auto &example : cases) {
        SCOPED_TRACE(example.behaviour);
        fs::remove_all(scratch / "input");
        fs::create_directories(scratch / "input");
        scratch.run("cd input && " + example.make);
        const auto source = testing::sourceOf(scratch / example.archive);
        const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
        if (!example.damage.empty()) {
            scratch.run(example.damage);
        }

        if (example.listError) {
            EXPECT_EQ(testing::thrownBy([&] { ListOperation::run(source, std::nullopt, std::nullopt, {}, driver); }),
                      *example.listError);
        } else {
            EXPECT_NO_THROW(ListOperation::run(source, std::nullopt, std::nullopt, {}, driver));
        }

        if (example.readError) {
            EXPECT_EQ(
                testing::thrownBy([&] { TestOperation::run(source, listing, std::nullopt, {}, inOrder, driver); }),
                *example.readError);
        } else {
            EXPECT_EQ(TestOperation::run(source, listing, std::nullopt, {}, inOrder, driver).failures,
                      example.testFailures);
        }

        const auto plan = ExtractPlanner::plan(source.primaryURL(), listing.tree, options, EntrySelection::all());
        const std::vector<std::pair<std::string, std::function<std::optional<JobResult>()>>> extractions{
            {"after its listing",
             [&] { return ExtractOperation::run(source, listing, plan, std::nullopt, {}, {}, inOrder, driver); }},
            {"in one pass", [&] { return ExtractOperation::runUnlisted(source, options, {}, {}, inOrder); }},
        };
        for (const auto &[way, extract] : extractions) {
            SCOPED_TRACE(way);
            fs::remove_all(out);
            if (example.readError) {
                EXPECT_EQ(testing::thrownBy([&] { extract(); }), *example.readError);
            } else {
                const auto result = extract();
                ASSERT_TRUE(result);
                EXPECT_EQ(result->failures, example.extractFailures);
            }
            EXPECT_EQ(filesBelow(out), example.files);
            if (example.allocatedAtMost) {
                EXPECT_LE(allocatedBelow(out), *example.allocatedAtMost);
            }
            EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
        }
    }
}

// A hole costs a test nothing, however long the archive declares it: a pebibyte is counted, never produced.
TEST(CraftedArchiveTests, TestCountsAHoleWithoutProducingIt) {
    ScratchFolder scratch;
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    fs::create_directories(scratch / "input");
    scratch.run("cd input && " + paxSparse("huge.tar", "1 << 50"));
    const auto source = testing::sourceOf(scratch / "huge.tar");
    const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
    std::int64_t completed = 0;
    const auto result = TestOperation::run(
        source, listing, std::nullopt, [&](const JobProgress &progress) { completed = progress.completedBytes; },
        inOrder, driver);
    EXPECT_EQ(result.checkedEntries, 1);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(completed, 1LL << 50);
}

} // namespace
} // namespace kestro
