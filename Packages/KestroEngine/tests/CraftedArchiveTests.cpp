/*
 * Builds damaged, malformed and unusual archives with shell and Python commands and checks how the
 * listing, the test and the two ways of extracting deal with them. The helpers at the top return
 * command text, either a whole archive writer or an edit of bytes already written; a table pairs
 * those commands with the errors, failures and files they must lead to. One loop takes the cases
 * through a shared scratch folder in a fixed order: make, list, damage, list again, test, extract.
 * The listing from before the damage is handed to the later steps, so these have to find the
 * damage themselves. A second test follows the progress count over a huge hole.
 */
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroCore/ArchiveError.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/TestOperation.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "ScopedFileSizeLimit.h"
#include "SparseArchives.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The test after a listing and both extractions share this plan. Its sequential strategy suits
// expectations that depend on order: twice.tar wants the later entry of a name to be the one left
// on disk, and failures are compared as vectors, where the same items in another order are
// unequal.
const ExecutionPlan inOrder(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");

// What each entry below `folder` holds: a file its data, a folder `folderMark`, a symbolic link its target after
// `linkMark`.
const std::string folderMark = "<folder>";
// A link to a.txt reads "-> a.txt" in the map. The marks share the value space with file data, so
// a file holding exactly "<folder>" could not be told from a folder; data chosen for a case has to
// differ from both forms.
const std::string linkMark = "-> ";

// Returns an empty map when the folder does not exist. A case that expects no entries therefore
// passes both when the extraction never created its destination and when it left the destination
// empty. Subfolders appear as entries of their own, next to what they hold: dot.tar gives "a.txt",
// "sub" and "sub/b.txt".
std::map<std::string, std::string> entriesBelow(const fs::path &folder) {
    std::map<std::string, std::string> entries;
    if (!fs::exists(folder)) {
        return entries;
    }
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        // The lexical form works on the path's text and leaves links unresolved, so a link is
        // listed under its own name. With fs::relative, which resolves links, "dirlink" in
        // folder.rar would come out as "dir" and collide with the real folder.
        const std::string name = item.path().lexically_relative(folder).string();
        // This check has to come before is_directory, which follows links: "dirlink" points to a
        // folder and would otherwise be recorded as one. The iterator does not descend into linked
        // folders by default, so the target's content is not listed a second time below the link.
        if (item.is_symlink()) {
            // read_symlink returns the target as it is stored, without resolving it, so a dangling
            // link can be compared too and a relative target stays relative.
            entries.emplace(name, linkMark + fs::read_symlink(item.path()).string());
        } else if (item.is_directory()) {
            entries.emplace(name, folderMark);
        } else {
            // Binary mode and the pair of stream iterators take the file byte for byte, NULs
            // included, which the 1 MiB of zeros in sparse.tar needs. The braces make the
            // end-of-stream iterator. The whole file is held in memory, and one that cannot be
            // opened reads as an empty string.
            std::ifstream file(item.path(), std::ios::binary);
            entries.emplace(name, std::string(std::istreambuf_iterator<char>(file), {}));
        }
    }
    return entries;
}

// A Python function that writes a zip exactly as given: `zip(path, members)`, each member a dict of `name` (bytes),
// `data` and optionally `method` (8 deflates the data, which is stored otherwise), `size` (the unpacked size both
// headers state), `flags`, `system` (the writer's: 0 MS-DOS, 3 Unix, 11 NTFS), `crc` (the directory's), `offset`
// (the directory's local header offset, as the index of another member).
constexpr const char *rawZip = R"(
import struct, zlib
def packed(m):
    if m.get('method') != 8:
        return m['data']
    deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
    return deflate.compress(m['data']) + deflate.flush()
def zip(path, members):
    local = b''
    offsets = []
    for m in members:
        offsets.append(len(local))
        m['packed'] = packed(m)
        local += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, m.get('flags', 0), m.get('method', 0), 0, 0x21,
                             zlib.crc32(m['data']), len(m['packed']), m.get('size', len(m['data'])), len(m['name']),
                             0) + m['name'] + m['packed']
    directory = b''
    for i, m in enumerate(members):
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, m.get('system', 3) << 8 | 20, 20,
                                 m.get('flags', 0), m.get('method', 0), 0, 0x21, m.get('crc', zlib.crc32(m['data'])),
                                 len(m['packed']), m.get('size', len(m['data'])), len(m['name']), 0, 0, 0, 0,
                                 0o100644 << 16, offsets[m.get('offset', i)]) + m['name']
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(members), len(members), len(directory), len(local), 0)
    open(path, 'wb').write(local + directory + end)
)";

// The local header takes its CRC from the data, while the directory takes it from `crc` where that
// is given, so the two can disagree: b.txt in crc.zip has the CRC of its B's in the local header
// and that of ten A's in the directory. In overlap.zip, `offset=0` makes the second directory
// record repeat offsets[0], the position of a.txt. The modules imported by the script, zlib among
// them, can be used in `calls`.
std::string pythonZip(const std::string &calls) {
    // Quoting the EOF delimiter stops the shell from expanding dollar signs, backquotes and
    // backslashes, so Python receives the text unchanged. `calls` must not contain a line that is
    // just EOF, which would end the script early.
    return std::string("python3 - <<'EOF'\n") + rawZip + calls + "\nEOF\n";
}

// A Python function that writes a RAR 4 archive made on Unix exactly as given: `rar(path, members)`, each member a
// dict of `name` (bytes), `data` and optionally `packed` (the bytes stored for it, with the method of a compressed
// member; the data itself is stored otherwise) and `mode` (the mode stored, its file type included).
constexpr const char *rawRar = R"(
import random, struct, zlib
def block(kind, flags, body, data=b''):
    head = struct.pack('<BHH', kind, flags, 7 + len(body)) + body
    return struct.pack('<H', zlib.crc32(head) & 0xffff) + head + data
def rar(path, members):
    out = b'Rar!\x1a\x07\x00' + block(0x73, 0, bytes(6))
    for m in members:
        packed = m.get('packed', m['data'])
        method = 0x33 if 'packed' in m else 0x30
        body = struct.pack('<IIBIIBBHI', len(packed), len(m['data']), 3, zlib.crc32(m['data']), 0x3f000000, 29,
                           method, len(m['name']), m.get('mode', 0o100644)) + m['name']
        out += block(0x74, 0x8000, body, packed)
    open(path, 'wb').write(out + block(0x7b, 0x4000, b''))
)";

// The size and CRC in a member's header come from `data` even when `packed` supplies the stored
// bytes. typeless.rar uses this: its a.txt declares the 100 bytes of "alpha" repeated 20 times,
// but stores 40 random bytes under a compressed method. The random generator is seeded, so those
// bytes, and with them the decoder's message that the case expects, are the same on each run.
std::string pythonRar(const std::string &calls) {
    return std::string("python3 - <<'EOF'\n") + rawRar + calls + "\nEOF\n";
}

// A Python function that writes a cabinet of one stored folder exactly as given: `cab(path, members, flags, names)`,
// each member a tuple of its name (bytes), its data and the folder it states (0xFFFE: it goes on into the next
// cabinet); `flags` 2 says that a next cabinet follows, whose file and disk `names` come after the header.
constexpr const char *rawCab = R"(
import struct
def cab(path, members, flags=0, names=b''):
    header = 36 + len(names)
    listed = b''
    offset = 0
    for name, data, folder in members:
        listed += struct.pack('<IIHHHH', len(data), offset, folder, 0x5021, 0, 0x20) + name + b'\0'
        offset += len(data)
    start = header + 8 + len(listed)
    data = b''.join(m[1] for m in members)
    block = struct.pack('<IHH', 0, len(data), len(data)) + data
    out = b'MSCF' + struct.pack('<IIIIIBBHHHHH', 0, start + len(block), 0, header + 8, 0, 3, 1, 1, len(members),
                                flags, 0, 0) + names + struct.pack('<IHH', start, 1, 0) + listed + block
    open(path, 'wb').write(out)
)";

// The offset of the data block is computed, so it follows the names and the file list. For
// last.cab the names take 14 bytes, giving a header of 50; the folder record adds 8 and the two
// file records 16 + 6 bytes each, so the block starts at 50 + 8 + 44 = 102. All members share that
// one block, whose two length fields have 16 bits: struct.pack fails once the data together
// exceeds 65535 bytes.
std::string pythonCab(const std::string &calls) {
    return std::string("python3 - <<'EOF'\n") + rawCab + calls + "\nEOF\n";
}

// A Python tar of regular files (`file(name, data)`), folders (`folder(name)`) and symbolic links (`link(name,
// target)`), in the order the calls give them.
std::string pythonTar(const std::string &archive, const std::string &calls) {
    // Takes just the archive's name, since the script opens it in the parent folder itself and
    // closes it after the calls. It has to run inside "input" for that path to be right. tarfile
    // appends whatever it is given, so one name can be added several times under different types,
    // as kinds.tar does with x, y and z. Calls are Python statements, separated by semicolons or
    // line breaks.
    return "python3 - <<'EOF'\n"
           "import io, tarfile\n"
           "t = tarfile.open('../" +
           archive +
           "', 'w')\n"
           "def add(name, kind, data=b'', target=''):\n"
           "    i = tarfile.TarInfo(name); i.type = kind; i.size = len(data); i.linkname = target\n"
           "    t.addfile(i, io.BytesIO(data))\n"
           "def file(name, data): add(name, tarfile.REGTYPE, data)\n"
           "def folder(name): add(name, tarfile.DIRTYPE)\n"
           "def link(name, target): add(name, tarfile.SYMTYPE, target=target)\n" +
           calls + "\nt.close()\nEOF\n";
}

// The size of every regular file below `folder`.
std::map<std::string, std::int64_t> sizesBelow(const fs::path &folder) {
    // Unlike entriesBelow, this reads metadata alone, so a file of 1 GiB costs no memory. The size
    // is the apparent one with holes counted in, which is why the room taken on disk has to be
    // checked separately. A missing folder gives an empty map.
    std::map<std::string, std::int64_t> files;
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            // is_regular_file follows links and fs::relative resolves them, so a link to a file
            // arrives here under its target's name. In linked.tar "link" becomes "image", and
            // emplace ignores the second insertion of that key: the map holds "image" once, with
            // 16 MiB.
            files.emplace(fs::relative(item.path(), folder).string(), static_cast<std::int64_t>(item.file_size()));
        }
    }
    return files;
}

// A 16 MiB disk image holding 12 KiB of data, the rest holes, in a GNU sparse tar.
constexpr const char *sparseImage = "truncate -s 16M image && for block in 0 1000 3000; do "
                                    "head -c 4096 /dev/urandom | dd of=image bs=4096 seek=$block conv=notrunc "
                                    "status=none; done && ";

// A tar.gz whose last file deflate keeps stored, so that a flipped byte of it decodes without complaint. It is longer
// than a block of the stream: its trailer is met while the file is read, not as the archive opens.
constexpr const char *storedTarGz = R"(python3 - <<'EOF'
import random
open('large.bin', 'wb').write(random.Random(7).randbytes(3000000))
open('a.txt', 'w').write('alpha\n')
EOF
tar -cf - a.txt large.bin | gzip -n > ../%s)";

// The same files, the large one in a second gzip member.
constexpr const char *secondMemberTarGz = R"(python3 - <<'EOF'
import random
open('large.bin', 'wb').write(random.Random(7).randbytes(3000000))
open('a.txt', 'w').write('alpha\n')
EOF
tar -cf both.tar a.txt large.bin && head -c 1024 both.tar | gzip -n > ../%s && tail -c +1025 both.tar | gzip -n >> ../%s)";

// A tar.gz whose header carries a CRC-16 of itself that is one bit off.
constexpr const char *headerCrcTarGz = R"(printf alpha > a.txt && tar -cf one.tar a.txt && python3 - <<'EOF'
import struct, zlib
body = open('one.tar', 'rb').read()
deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
data = deflate.compress(body) + deflate.flush()
header = b'\x1f\x8b\x08\x02\0\0\0\0\0\xff'
header += struct.pack('<H', (zlib.crc32(header) & 0xffff) ^ 1)
open('../%s', 'wb').write(header + data + struct.pack('<II', zlib.crc32(body), len(body)))
EOF
)";

// Fills the archive's name into a command template at each "%s"; secondMemberTarGz has two of
// them, the first creating the archive and the second appending to it. A command that needs a
// literal "%s" for the shell's printf, as the cpio cases do, must not go through here, because
// that would be replaced as well.
std::string madeAs(const char *command, const std::string &archive) {
    std::string made(command);
    // The search resumes behind the inserted name and not at its start. A name that itself
    // contained "%s" would otherwise be found again and again, and the loop would not end.
    for (auto at = made.find("%s"); at != std::string::npos; at = made.find("%s", at + archive.size())) {
        made.replace(at, 2, archive);
    }
    return made;
}

// Flips one bit of the byte at `offset` (Python's index, negative from the end), or of the first byte of the
// large file's data when `offset` is empty.
std::string flipping(const std::string &archive, const std::string &offset) {
    // `offset` is pasted in as a Python expression, so "-4", "len(data) // 2" and
    // "data.find(b'alpha')" all work. When it is empty, the script recreates the seeded random
    // data and searches for 32 bytes from index 100000 of it, which succeeds just because deflate
    // stores incompressible data verbatim. The assertion catches a failed search, and for that
    // reason "-1" cannot be used for the last byte. The path is relative to where the command
    // runs: plain in `damage`, with "../" in `make`.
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

// A pax tar of two files, the first with a pax comment `comment` whose record then reads `record`.
std::string paxCommented(const std::string &archive, const std::string &comment, const std::string &record) {
    // The script rebuilds the record tarfile wrote in order to find it. Its length counts itself:
    // for "hello" that is 5 + 12 = 17, the two digits, a space, "comment=", the text and a line
    // feed. This holds while the length has two digits, so for comments up to 87 characters.
    // `record` must be as long as what it replaces, or all later tar blocks would shift: "99
    // comment=hello" with its line feed is again 17 bytes.
    return "python3 - <<'EOF'\n"
           "import io, tarfile\n"
           "t = tarfile.open('../" +
           archive +
           "', 'w', format=tarfile.PAX_FORMAT)\n"
           "i = tarfile.TarInfo('first.txt'); i.size = 5; i.pax_headers = {'comment': '" +
           comment +
           "'}; t.addfile(i, io.BytesIO(b'first'))\n"
           "i = tarfile.TarInfo('second.txt'); i.size = 6; t.addfile(i, io.BytesIO(b'second'))\n"
           "t.close()\n"
           "data = open('../" +
           archive +
           "', 'rb').read()\n"
           "written = b'%d comment=" +
           comment + "\\n' % (len('" + comment +
           "') + 12)\n"
           "assert written in data\n"
           "open('../" +
           archive + "', 'wb').write(data.replace(written, " + record + "))\nEOF\n";
}

// A tar of a pax header of type `kind` holding the records `records` (a Python bytes expression), then "a.txt".
std::string paxRecords(const std::string &archive, const std::string &kind, const std::string &records) {
    // The headers are assembled by hand so that records can hold what tarfile would not write,
    // such as a negative size. Tar data is padded to 512 bytes: the 11 bytes of the size record
    // get 501 zeros, and -len % 512 adds none when the length is already a multiple. The 5 bytes
    // of a.txt get 507, followed by the 1024 zeros that end a tar. Kind "x" applies to the next
    // entry, "g" to the entries after it in general.
    return "python3 - <<'EOF'\n"
           "import io, tarfile\n"
           "records = " +
           records +
           "\n"
           "pax = tarfile.TarInfo('pax'); pax.type = b'" +
           kind +
           "'; pax.size = len(records)\n"
           "file = tarfile.TarInfo('a.txt'); file.size = 5\n"
           "out = io.BytesIO()\n"
           "out.write(pax.tobuf(format=tarfile.USTAR_FORMAT) + records + bytes(-len(records) % 512))\n"
           "out.write(file.tobuf(format=tarfile.USTAR_FORMAT) + b'alpha' + bytes(507 + 1024))\n"
           "open('../" +
           archive + "', 'wb').write(out.getvalue())\nEOF\n";
}

// Gives the zisofs file of an ISO another uncompressed size in its Rock Ridge "ZF" entry.
std::string zisofsSize(const std::string &archive, std::int64_t size) {
    // ISO 9660 stores such numbers twice, little-endian and then big-endian, so both halves are
    // written and agree with each other. The 8 new bytes replace 8 old ones, which keeps all other
    // offsets valid. zisofs.iso packs a file of 256 * 128 = 32768 bytes and then claims 12345684.
    // The size has to fit an unsigned 32-bit number, or struct.pack fails; the first match is the
    // one changed, so the image should hold a single such file.
    return "python3 - <<'EOF'\n"
           "import struct\n"
           "data = bytearray(open('" +
           archive +
           "', 'rb').read())\n"
           "at = data.find(b'ZF\\x10\\x01pz')\n"
           "assert at != -1\n"
           "data[at + 8:at + 16] = struct.pack('<I', " +
           std::to_string(size) + ") + struct.pack('>I', " + std::to_string(size) +
           ")\n"
           "open('" +
           archive + "', 'wb').write(data)\nEOF\n";
}

// One archive and what has to come of it. The cases use designated initializers, so fields must be
// named in the order declared here, and one left out keeps its empty default, which counts as an
// expectation: no error, no failures, no files. Damage done in `make` is there from the first
// listing on, whereas `damage` strikes between the first listing and the later reads.
struct CraftedCase {
    // Attached to failure messages through SCOPED_TRACE, which makes it the means of telling which
    // case of the table failed.
    std::string behaviour;
    // Relative to the top of the scratch folder, so `make` has to write to "../" plus this name.
    // Expected values repeat it: a failure that belongs to no single entry is listed under the
    // archive's name, such as "header.tar", and a stream's CRC error carries it too.
    std::string archive;
    // Run inside "input", writing the archive at the top of the scratch folder.
    std::string make;
    // Run at the top of the scratch folder once the archive is listed.
    std::string damage{};
    // What a listing of the archive as it finally stands throws.
    std::optional<ArchiveError> listError{};
    // What the test and both extractions throw, when they do.
    std::optional<ArchiveError> readError{};
    // The complete content of the destination in the form entriesBelow returns, so an unexpected
    // extra file fails the case as surely as a missing one. It also applies after an error: the
    // cases with a `readError` leave it empty, which demands that a stopped extraction leaves
    // nothing behind.
    std::map<std::string, std::string> entries{};
    // The size of each file, in place of `entries` where the data is too large to hold.
    std::map<std::string, std::int64_t> sizes{};
    // Failures of single entries, which do not stop the job: the other entries still have to be
    // extracted. The order counts, as with "up.txt" before "abs.txt" in links.tar.
    std::vector<EntryFailure> extractFailures{};
    // Kept apart from `extractFailures` because some failures arise from writing alone. The
    // pebibyte hole in pebibyte.tar and the outward hard links in links.tar fail to extract, yet
    // the test reports nothing for them.
    std::vector<EntryFailure> testFailures{};
    // The most room that the extracted files may take on disk, where holes must stay holes.
    std::optional<std::int64_t> allocatedAtMost{};
    // Whether the listing passed over damage to list what it shows.
    bool steppedOverDamage = false;
    // How many entries the listing shows, where that is what the case is about.
    std::optional<std::size_t> listedEntries{};
    // The largest file that the destination takes while the archive is extracted, standing in for a file system's
    // limit (ext4 holds 16 TiB) wherever the test runs.
    std::optional<std::int64_t> largestFile{};
};

// Archives that strangers make or damage, each through the listing, the test, the extraction after the listing and
// the extraction in one pass.
TEST(CraftedArchiveTests, EveryPathReadsTheArchiveAlike) {
    // All cases share this folder. Just "input" and "out" are cleared between them, while the
    // archives stay at the top, so a new case needs an archive name not used before: xz, for one,
    // refuses to replace an existing file, and 7zz would add to it.
    ScratchFolder scratch;
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    const ArchiveError damagedHeader = ArchiveError::damaged(DamageReason::headerCorrupt);
    const ArchiveError endsEarly = ArchiveError::damaged(DamageReason::unexpectedEOF);
    // The 27 in the text is the value of EFBIG on Linux and macOS, so the number and the constant
    // belong together. It is expected where ScopedFileSizeLimit keeps a file from growing to its
    // declared size.
    const ArchiveError fileTooLarge = ArchiveError::engineFailed(EngineID::libarchive, EFBIG, "generic#27");
    // Offsets in the commands follow from the formats. In header.tar the first file takes a
    // 512-byte header and 512 bytes of padded data, so the second header starts at 1024 and its
    // checksum field at 1024 + 148 = 1172. In end.tar.xz the footer is the last 12 bytes and
    // stores the index's size, divided by 4 and less 1, at -8 to -4; adding 1 and multiplying by 4
    // gives that size back, and the byte just before the index is the last of the block's check.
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
        {.behaviour = "a tar.gz of two members, each held to its own trailer",
         .archive = "members.tar.gz",
         .make = "printf alpha > a.txt && printf bravo > b.txt && tar -cf both.tar a.txt b.txt && "
                 "head -c 1024 both.tar | gzip -n > ../members.tar.gz && "
                 "tail -c +1025 both.tar | gzip -n >> ../members.tar.gz",
         .entries = {{"a.txt", "alpha"}, {"b.txt", "bravo"}}},
        {.behaviour = "a tar.gz whose second member no longer matches its trailer's CRC",
         .archive = "second.tar.gz",
         .make = madeAs(secondMemberTarGz, "second.tar.gz"),
         .damage = flipping("second.tar.gz", ""),
         .listError = ArchiveError::crcMismatch("second.tar.gz"),
         .readError = ArchiveError::crcMismatch("second.tar.gz")},
        {.behaviour = "a tar.gz whose header no longer matches its header CRC",
         .archive = "header.tar.gz",
         .make = madeAs(headerCrcTarGz, "header.tar.gz"),
         .listError = damagedHeader,
         .readError = damagedHeader},
        {.behaviour = "a tar.gz with zeros after its stream, as a blocked write leaves them",
         .archive = "padded.tar.gz",
         .make =
             "printf alpha > a.txt && tar -czf ../padded.tar.gz a.txt && head -c 1000 /dev/zero >> ../padded.tar.gz",
         .entries = {{"a.txt", "alpha"}}},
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
         .entries = {{"hole", std::string(1024 * 1024, '\0')}}},
        {.behaviour = "a disk image that is mostly hole",
         .archive = "image.tar",
         .make = std::string(sparseImage) + "tar --sparse -cf ../image.tar image",
         .sizes = {{"image", 16 * 1024 * 1024}},
         .allocatedAtMost = 1024 * 1024},
        {.behaviour = "a disk image that is mostly hole, beside a link that the engine writes around it",
         .archive = "linked.tar",
         .make = std::string(sparseImage) + "ln -s image link && tar --sparse -cf ../linked.tar image link",
         .sizes = {{"image", 16 * 1024 * 1024}},
         .allocatedAtMost = 1024 * 1024},
        {.behaviour = "a few hundred bytes declaring a hole of a GiB",
         .archive = "big.tar",
         .make = testing::paxSparse("big.tar", "1 << 30"),
         .sizes = {{"big", 1LL << 30}},
         .allocatedAtMost = 1024 * 1024},
        {.behaviour = "a pebibyte hole, more than the file system holds, before two files",
         .archive = "pebibyte.tar",
         .make = testing::paxSparse("pebibyte.tar", "1 << 50") +
                 "printf alpha > a.txt && printf zulu > z.txt && tar -rf ../pebibyte.tar a.txt z.txt",
         .entries = {{"a.txt", "alpha"}, {"z.txt", "zulu"}},
         .extractFailures = {{"big", fileTooLarge}},
         .largestFile = 1LL << 40},
        {.behaviour = "a pebibyte hole, more than the file system holds, before a link that the engine writes around it",
         .archive = "pebibyte-linked.tar",
         .make = testing::paxSparse("pebibyte-linked.tar", "1 << 50") +
                 "printf alpha > a.txt && ln -s a.txt l && tar -rf ../pebibyte-linked.tar a.txt l",
         .entries = {{"a.txt", "alpha"}, {"l", linkMark + "a.txt"}},
         .extractFailures = {{"big", fileTooLarge}},
         .largestFile = 1LL << 40},
        {.behaviour = "a header whose checksum fails between two good ones",
         .archive = "header.tar",
         .make = "printf alpha > a.txt && printf bravo > b.txt && printf charlie > c.txt && "
                 "tar --format ustar -cf ../header.tar a.txt b.txt c.txt && "
                 "printf 9 | dd of=../header.tar bs=1 seek=$((1024 + 148)) conv=notrunc status=none",
         .entries = {{"a.txt", "alpha"}, {"c.txt", "charlie"}},
         .extractFailures = {{"header.tar", damagedHeader}},
         .testFailures = {{"header.tar", damagedHeader}},
         .steppedOverDamage = true},
        {.behaviour = "a tar of a folder's '.'",
         .archive = "dot.tar",
         .make = "mkdir -p dot/sub && printf a > dot/a.txt && printf bb > dot/sub/b.txt && tar -C dot -cf ../dot.tar .",
         .entries = {{"a.txt", "a"}, {"sub", folderMark}, {"sub/b.txt", "bb"}}},
        {.behaviour = "a zip member without a name",
         .archive = "unnamed.zip",
         .make = "python3 -c \"import zipfile\n"
                 "z = zipfile.ZipFile('../unnamed.zip', 'w')\n"
                 "z.writestr(zipfile.ZipInfo(''), 'x'); z.writestr(zipfile.ZipInfo('ok.txt'), 'ok')\n"
                 "z.close()\"",
         .entries = {{"ok.txt", "ok"}},
         .extractFailures = {{"", ArchiveError::unsafePath("")}},
         .testFailures = {{"", ArchiveError::unsafePath("")}}},
        {.behaviour = "a zip from a Windows tool, whose folders are separated by backslashes",
         .archive = "windows.zip",
         .make = pythonZip(R"(zip('../windows.zip', [dict(name=b'folder\\', data=b'', system=0),
                                                     dict(name=b'folder\\file.txt', data=b'hello', system=11)]))"),
         .entries = {{"folder", folderMark}, {"folder/file.txt", "hello"}}},
        {.behaviour = "a zip whose name flagged as UTF-8 is not",
         .archive = "flagged.zip",
         .make = pythonZip(R"(zip('../flagged.zip', [dict(name=b'ab\xffc.txt', data=b'hi', flags=0x800)]))"),
         // libarchive gives such a name as none at all.
         .entries = {},
         .extractFailures = {{"", ArchiveError::unsafePath("")}},
         .testFailures = {{"", ArchiveError::unsafePath("")}}},
        {.behaviour = "a zip whose name flagged as UTF-8 is decomposed",
         .archive = "decomposed.zip",
         .make =
             pythonZip(R"(zip('../decomposed.zip', [dict(name='cafe\u0301.txt'.encode(), data=b'hi', flags=0x800)]))"),
         .entries = {{"caf\u00e9.txt", "hi"}}},
        {.behaviour = "a zip whose directory states another CRC for its middle member than its data's",
         .archive = "crc.zip",
         .make = pythonZip(R"(zip('../crc.zip', [dict(name=b'a.txt', data=b'alpha'),
                                           dict(name=b'b.txt', data=b'BBBBBBBBBB', crc=zlib.crc32(b'AAAAAAAAAA')),
                                           dict(name=b'c.txt', data=b'charlie')]))"),
         .entries = {{"a.txt", "alpha"}, {"c.txt", "charlie"}},
         .extractFailures = {{"b.txt", ArchiveError::crcMismatch("b.txt")}},
         .testFailures = {{"b.txt", ArchiveError::crcMismatch("b.txt")}}},
        {.behaviour = "a zip whose first member's data runs past its declared size",
         .archive = "long.zip",
         .make = pythonZip(R"(zip('../long.zip', [dict(name=b'a.txt', data=b'A' * 100, method=8, size=50),
                                            dict(name=b'b.txt', data=b'bravo')]))"),
         .entries = {{"b.txt", "bravo"}},
         .extractFailures = {{"a.txt", ArchiveError::crcMismatch("a.txt")}},
         .testFailures = {{"a.txt", ArchiveError::crcMismatch("a.txt")}}},
        {.behaviour = "a RAR whose members have no file type, the first one's compressed data damaged",
         .archive = "typeless.rar",
         .make = pythonRar(R"(rar('../typeless.rar', [
                                  dict(name=b'a.txt', data=b'alpha' * 20, packed=random.Random(0).randbytes(40),
                                       mode=0o644),
                                  dict(name=b'b.txt', data=b'bravo', mode=0o644)]))"),
         .entries = {{"b.txt", "bravo"}},
         .extractFailures = {{"a.txt", ArchiveError::engineFailed(EngineID::libarchive, -30, "Invalid PPMd sequence")}},
         .testFailures = {{"a.txt", ArchiveError::engineFailed(EngineID::libarchive, -30, "Invalid PPMd sequence")}}},
        {.behaviour = "a zip whose directory lists two members at one local header",
         .archive = "overlap.zip",
         .make = pythonZip(R"(zip('../overlap.zip', [dict(name=b'a.txt', data=b'alpha'),
                                               dict(name=b'b.txt', data=b'bravo', offset=0)]))"),
         .listError = damagedHeader,
         .readError = damagedHeader},
        {.behaviour = "an odc cpio whose second header is damaged",
         .archive = "damaged.cpio",
         .make = "printf alpha > a.txt && printf bravo > b.txt && printf charlie > c.txt && "
                 "printf '%s\\n' a.txt b.txt c.txt | cpio --quiet -o -H odc > ../damaged.cpio && "
                 // The second header follows the first's 76 bytes, its name "a.txt" with its NUL, and its data.
                 "printf X | dd of=../damaged.cpio bs=1 seek=$((76 + 6 + 5)) conv=notrunc status=none",
         .entries = {{"a.txt", "alpha"}, {"c.txt", "charlie"}},
         .extractFailures = {{"damaged.cpio", damagedHeader}},
         .testFailures = {{"damaged.cpio", damagedHeader}},
         .steppedOverDamage = true},
        {.behaviour = "a crc cpio whose file no longer matches the sum in its header",
         .archive = "sums.cpio",
         .make = "printf alpha > a.txt && printf bravo > b.txt && "
                 "printf '%s\\n' a.txt b.txt | cpio --quiet -o -H crc > ../sums.cpio",
         .damage = flipping("sums.cpio", "data.find(b'alpha')"),
         .entries = {{"b.txt", "bravo"}},
         .extractFailures = {{"a.txt", ArchiveError::crcMismatch("a.txt")}},
         .testFailures = {{"a.txt", ArchiveError::crcMismatch("a.txt")}}},
        {.behaviour = "an ISO whose zisofs file states a size its blocks do not hold",
         .archive = "zisofs.iso",
         .make = "python3 -c \"open('file', 'wb').write(bytes(range(256)) * 128)\" && "
                 "bsdtar --format iso9660 --options zisofs -cf ../zisofs.iso file && " +
                 zisofsSize("../zisofs.iso", 12345684),
         .extractFailures = {{"file", ArchiveError::crcMismatch("file")}},
         .testFailures = {{"file", ArchiveError::crcMismatch("file")}}},
        {.behaviour = "a pax record whose length runs past its header",
         .archive = "length.tar",
         .make = paxCommented("length.tar", "hello", "b'99 comment=hello\\n'"),
         .entries = {{"first.txt", "first"}, {"second.txt", "second"}},
         .extractFailures = {{"length.tar", damagedHeader}},
         .testFailures = {{"length.tar", damagedHeader}},
         .steppedOverDamage = true},
        {.behaviour = "a pax record with an empty value and no line feed",
         .archive = "empty.tar",
         .make = paxCommented("empty.tar", "", "b'11 comment=\\0'"),
         .entries = {{"first.txt", "first"}, {"second.txt", "second"}},
         .extractFailures = {{"empty.tar", damagedHeader}},
         .testFailures = {{"empty.tar", damagedHeader}},
         .steppedOverDamage = true},
        {.behaviour = "a pax path over a MiB",
         .archive = "long.tar",
         .make = "python3 -c \"import tarfile, io\n"
                 "t = tarfile.open('../long.tar', 'w', format=tarfile.PAX_FORMAT)\n"
                 "i = tarfile.TarInfo('a/' * 600000 + 'x'); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n"
                 "i = tarfile.TarInfo('ok.txt'); i.size = 2; t.addfile(i, io.BytesIO(b'ok'))\n"
                 "t.close()\"",
         .listError = ArchiveError::damaged(DamageReason::exceedsLimits),
         .readError = ArchiveError::damaged(DamageReason::exceedsLimits)},
        {.behaviour = "a cabinet whose first file goes on into another cabinet",
         .archive = "first.cab",
         .make = pythonCab(R"(cab('../first.cab', [(b'a.txt', b'alpha', 0xFFFE), (b'b.txt', b'bravo' * 100, 0)],
                                   flags=2, names=b'next.cab\0disk\0'))"),
         .listError = damagedHeader,
         .readError = damagedHeader},
        {.behaviour = "a cabinet whose last file goes on into the next cabinet of its set",
         .archive = "last.cab",
         .make = pythonCab(R"(cab('../last.cab', [(b'a.txt', b'alpha', 0), (b'b.txt', b'bravo' * 100, 0xFFFE)],
                                  flags=2, names=b'next.cab\0disk\0'))"),
         .entries = {{"a.txt", "alpha"}},
         .extractFailures = {{"b.txt", ArchiveError::unsupportedMethod("multivolume cabinet")}},
         .testFailures = {{"b.txt", ArchiveError::unsupportedMethod("multivolume cabinet")}}},
        {.behaviour = "a pax size that is negative",
         .archive = "size.tar",
         .make = paxRecords("size.tar", "x", "b'11 size=-1\\n'"),
         .listError = damagedHeader,
         .readError = damagedHeader},
        {.behaviour = "a pax global header over a MiB",
         .archive = "global.tar",
         .make = paxRecords("global.tar", "g", "b'2097164 comment=' + b'x' * 2097147 + b'\\n'"),
         .listError = ArchiveError::damaged(DamageReason::exceedsLimits),
         .readError = ArchiveError::damaged(DamageReason::exceedsLimits)},
        {.behaviour = "a tar.gz inside more gzip streams than any reader unwraps",
         .archive = "nested.tar.gz",
         .make = "printf alpha > a.txt && tar -cf nested a.txt && "
                 "for layer in $(seq 30); do gzip -n nested && mv nested.gz nested; done && mv nested ../nested.tar.gz",
         .listError = damagedHeader,
         .readError = damagedHeader},
        {.behaviour = "a RAR whose marker header is damaged, which the 7-Zip tool cannot open either",
         .archive = "marker.rar",
         .make = "cp '" + testing::sharedFixture("rar.rar").string() + "' ../marker.rar && chmod u+w ../marker.rar && " +
                 flipping("../marker.rar", "9"),
         .listError = damagedHeader},
        {.behaviour = "a raw lzma stream, which only the 7-Zip tool reads",
         .archive = "raw.lzma",
         .make = "printf hello | lzma > ../raw.lzma",
         .entries = {{"raw", "hello"}},
         .listedEntries = 1},
        {.behaviour = "a raw compress (.Z) stream, which only the 7-Zip tool reads",
         .archive = "raw.Z",
         // Nine-bit codes, one for each byte: what compress writes before its table grows.
         .make = "python3 -c \"bits = sum(c << 9 * i for i, c in enumerate(b'hello'))\n"
                 "open('../raw.Z', 'wb').write(b'\\x1f\\x9d\\x90' + bits.to_bytes(6, 'little'))\"",
         .entries = {{"raw", "hello"}},
         .listedEntries = 1},
        {.behaviour = "text under a gzip stream's name",
         .archive = "text.gz",
         .make = "printf 'just some text' > ../text.gz",
         // Read only after a listing, which fails.
         .listError = ArchiveError::unsupportedFormat("text.gz")},
        {.behaviour = "a tar.bz2 of one block, damaged",
         .archive = "block.tar.bz2",
         .make = "python3 -c \"import random; open('r.bin', 'wb').write(random.Random(7).randbytes(300000))\" && "
                 "tar -cf - r.bin | bzip2 -9 > ../block.tar.bz2 && " + flipping("../block.tar.bz2", "len(data) // 2"),
         .listError = ArchiveError::crcMismatch("block.tar.bz2"),
         .readError = ArchiveError::crcMismatch("block.tar.bz2")},
        {.behaviour = "a newc cpio whose second header is garbage",
         .archive = "garbage.cpio",
         .make = "printf alpha > a.txt && printf bravo > b.txt && "
                 "printf '%s\\n' a.txt b.txt | cpio --quiet -o -H newc > ../garbage.cpio && "
                 "python3 -c \"d = bytearray(open('../garbage.cpio', 'rb').read()); at = d.find(b'070701', 6)\n"
                 "d[at + 6:at + 110] = b'F' * 104; open('../garbage.cpio', 'wb').write(d)\"",
         .entries = {{"a.txt", "alpha"}},
         .extractFailures = {{"garbage.cpio", damagedHeader}},
         .testFailures = {{"garbage.cpio", damagedHeader}},
         .steppedOverDamage = true},
        {.behaviour = "a static library made deterministically, with a table of long names",
         .archive = "library.a",
         .make = "printf x > a_member_with_a_long_name.o && printf yy > another_member_with_a_long_name.o && "
                 "ar rcD ../library.a a_member_with_a_long_name.o another_member_with_a_long_name.o",
         .entries = {{"a_member_with_a_long_name.o", "x"}, {"another_member_with_a_long_name.o", "yy"}}},
        {.behaviour = "a xar, whose reader reads on past each entry's end",
         .archive = "files.xar",
         .make = "printf alpha > a.txt && printf bravo.... > b.txt && printf cha > c.txt && "
                 "bsdtar --format xar -cf ../files.xar a.txt b.txt c.txt",
         .entries = {{"a.txt", "alpha"}, {"b.txt", "bravo...."}, {"c.txt", "cha"}}},
        {.behaviour = "a RAR5 archive with a folder entry",
         .archive = "folder.rar",
         .make = "cp '" + testing::sharedFixture("rar5_symlink.rar").string() + "' ../folder.rar",
         .entries = {{"dir", folderMark},
                     {"dirlink", linkMark + "dir"},
                     {"file.txt", "1234\n"},
                     {"symlink.txt", linkMark + "file.txt"}}},
        // libarchive takes each of these for the end of the archive.
        {.behaviour = "a RAR5 archive cut short in its second entry's header",
         .archive = "cut.rar",
         .make = "cp '" + testing::sharedFixture("rar5_encrypted.rar").string() + "' ../cut.rar",
         .damage = "truncate -s 145 cut.rar",
         .listError = endsEarly,
         .readError = endsEarly},
        {.behaviour = "a RAR5 archive without its end-of-archive block",
         .archive = "endless.rar",
         .make = "cp '" + testing::sharedFixture("rar5_symlink.rar").string() + "' ../endless.rar",
         .damage = "truncate -s -8 endless.rar",
         .listError = endsEarly,
         .readError = endsEarly},
        {.behaviour = "a 7z whose filter only the 7-Zip tool decodes",
         .archive = "filtered.7z",
         .make = "printf alpha > a.txt && 7zz a -bd -mf=ARM64 ../filtered.7z a.txt > /dev/null",
         .entries = {{"a.txt", "alpha"}}},
        {.behaviour = "a 7z whose codec only the 7-Zip tool decodes",
         .archive = "deflate64.7z",
         .make = "printf alpha > a.txt && 7zz a -bd -m0=Deflate64 ../deflate64.7z a.txt > /dev/null",
         .entries = {{"a.txt", "alpha"}}},
        {.behaviour = "a tar.bz2 damaged near its end",
         .archive = "damaged.tar.bz2",
         .make = "python3 -c \"import random; open('r.bin', 'wb').write(random.Random(7).randbytes(300000))\" && "
                 "tar -cf - r.bin | bzip2 -1 > ../damaged.tar.bz2",
         .damage = flipping("damaged.tar.bz2", "-100"),
         .listError = ArchiveError::crcMismatch("damaged.tar.bz2"),
         .readError = ArchiveError::crcMismatch("damaged.tar.bz2")},
        {.behaviour = "a second entry of each kind under a name already extracted",
         .archive = "twice.tar",
         .make = "python3 -c \"import tarfile, io\n"
                 "t = tarfile.open('../twice.tar', 'w')\n"
                 "for data, target in [(b'first', 'a.txt'), (b'second', 'd')]:\n"
                 "    i = tarfile.TarInfo('a.txt'); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
                 "    i = tarfile.TarInfo('d'); i.type = tarfile.DIRTYPE; t.addfile(i)\n"
                 "    i = tarfile.TarInfo('l'); i.type = tarfile.SYMTYPE; i.linkname = target; t.addfile(i)\n"
                 "i = tarfile.TarInfo('m'); i.size = 1; t.addfile(i, io.BytesIO(b'm'))\n"
                 "i = tarfile.TarInfo('m'); i.type = tarfile.SYMTYPE; i.linkname = 'a.txt'; t.addfile(i)\n"
                 "i = tarfile.TarInfo('n'); i.type = tarfile.SYMTYPE; i.linkname = 'a.txt'; t.addfile(i)\n"
                 "i = tarfile.TarInfo('n'); i.size = 1; t.addfile(i, io.BytesIO(b'n'))\n"
                 "t.close()\"",
         .entries = {{"a.txt", "second"},
                     {"d", folderMark},
                     {"l", linkMark + "d"},
                     {"m", linkMark + "a.txt"},
                     {"n", "n"}}},
        {.behaviour = "a file and later a folder of its name, an empty folder and later a file of its name",
         .archive = "kinds.tar",
         .make = pythonTar("kinds.tar", "file('x', b'file'); folder('x'); file('x/in.txt', b'in')\n"
                                        "folder('y'); file('y', b'file')\n"
                                        // A planted link is never replaced by a folder, which would lead through it.
                                        "link('z', 'x'); folder('z')"),
         .entries = {{"x", folderMark}, {"x/in.txt", "in"}, {"y", "file"}, {"z", linkMark + "x"}},
         .extractFailures = {{"z", ArchiveError::unsafePath("z")}}},
        {.behaviour = "a folder holding a file and later a file of its name",
         // A folder holding entries is never replaced: the later file fails alone.
         .archive = "taken.tar",
         .make = pythonTar("taken.tar", "folder('x'); file('x/in.txt', b'in'); file('x', b'file'); file('z', b'last')"),
         .entries = {{"x", folderMark}, {"x/in.txt", "in"}, {"z", "last"}},
         .extractFailures = {{"x", ArchiveError::unsafePath("x")}}},
        {.behaviour = "a newc cpio of hard links, whose data comes with the last",
         .archive = "linked.cpio",
         .make = "printf alpha > a.txt && ln a.txt b.txt && ln a.txt c.txt && "
                 "printf '%s\\n' a.txt b.txt c.txt | cpio --quiet -o -H newc > ../linked.cpio",
         .entries = {{"a.txt", "alpha"}, {"b.txt", "alpha"}, {"c.txt", "alpha"}}},
        {.behaviour = "hard links that leave the destination",
         .archive = "links.tar",
         .make =
             "python3 -c \"import tarfile, io\n"
             "t = tarfile.open('../links.tar', 'w')\n"
             "i = tarfile.TarInfo('ok.txt'); i.size = 2; t.addfile(i, io.BytesIO(b'ok'))\n"
             "for name, target in [('in.txt', 'ok.txt'), ('up.txt', '../outside.txt'), ('abs.txt', '/etc/hosts')]:\n"
             "    i = tarfile.TarInfo(name); i.type = tarfile.LNKTYPE; i.linkname = target; t.addfile(i)\n"
             "t.close()\"",
         .entries = {{"ok.txt", "ok"}, {"in.txt", "ok"}},
         .extractFailures = {{"up.txt", ArchiveError::unsafePath("up.txt")},
                             {"abs.txt", ArchiveError::unsafePath("abs.txt")}}},
    };
    // Both extractions write here, so it is removed before each of them. The comparison with the
    // expected entries is exact, and leftovers from the previous way or case would either break it
    // or hide files that were not extracted.
    const fs::path out = scratch / "out";
    // The rename policy is not expected to act between entries of the same archive: twice.tar
    // holds "a.txt" twice and must end with one file of that name containing "second", not with a
    // renamed copy beside the first.
    const ExtractOptions options{.destination = ExtractDestination::custom(testing::fileUrl(out, true)),
                                 .conflictPolicy = ConflictPolicy::rename};
    // A stream is also tested in one read, without a listing; another archive gives nothing there.
    const auto testedInOneRead = [](const ArchiveSource &source) {
        // At most one half of the pair is set: the result when the read succeeds, the error when
        // it throws. Both empty means that the archive is not tested this way, and callers check
        // for that first so as not to take it for a pass. Exceptions of other types are not caught
        // and fail the test.
        std::pair<std::optional<TestOperation::Whole>, std::optional<ArchiveError>> tested;
        try {
            tested.first = TestOperation::runUnlisted(source, std::nullopt, {});
        } catch (const ArchiveError &error) {
            tested.second = error;
        }
        return tested;
    };
    // Traced for data.tar.gz: the intact archive is made and listed without error, then one bit of
    // the large file is flipped. The second listing has to throw the CRC error, and so do the test
    // and the extraction that are given the first listing, as well as the ways that work without
    // one.
    for (const auto &example : cases) {
        SCOPED_TRACE(example.behaviour);
        // Commands rely on an empty "input". Many cases create b.txt there, and `ln a.txt b.txt`
        // in linked.cpio would fail if an earlier one were still present. The folder has to exist
        // again before the command changes into it.
        fs::remove_all(scratch / "input");
        fs::create_directories(scratch / "input");
        scratch.run("cd input && " + example.make);
        const auto source = testing::sourceOf(scratch / example.archive);
        // An archive that cannot be listed is still extracted in one pass, where the same error stops it.
        std::optional<ListResult> listing;
        try {
            listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
        } catch (const ArchiveError &error) {
            // A case with `damage` is made intact and must pass its first listing. An error at
            // this point would mean that its archive was not built properly, even if it happens to
            // equal the error expected after the damage.
            EXPECT_TRUE(example.damage.empty());
            // An optional without a value equals no error, so a case that expects a clean listing
            // fails here as well.
            EXPECT_EQ(error, example.listError);
            fs::remove_all(out);
            // Where the archive is of a kind extracted without a listing, the error has to match
            // `readError` and not `listError`. Cases such as text.gz, which set the second alone,
            // count on this branch being skipped.
            if (ExtractOperation::extractsWithoutListing(source, options)) {
                EXPECT_EQ(testing::thrownBy([&] { ExtractOperation::runUnlisted(source, options, {}, {}, inOrder); }),
                          example.readError);
            }
            if (const auto [whole, error] = testedInOneRead(source); whole || error) {
                EXPECT_EQ(error, example.readError);
            }
            EXPECT_EQ(entriesBelow(out), example.entries);
            // The remaining steps need a listing or a plan made from one, so a case without a
            // listing ends here.
            continue;
        }
        // This looks at the first listing, taken before `damage` runs. A case that expects damage
        // to be passed over therefore has to do the damage in `make`, as header.tar and the pax
        // cases do.
        EXPECT_EQ(listing->steppedOverDamage, example.steppedOverDamage);
        if (example.listedEntries) {
            EXPECT_EQ(listing->tree.entries().size(), *example.listedEntries);
        }
        // From here on `listing` describes the archive as it was and the file on disk may differ.
        // The command runs at the top of the scratch folder, not in "input", so its paths have no
        // "../".
        if (!example.damage.empty()) {
            scratch.run(example.damage);
        }

        // Undamaged archives are listed a second time too and must give no error again. A case
        // that expects a listing error without any `damage`, but whose first listing went through,
        // reaches this check and fails.
        if (example.listError) {
            EXPECT_EQ(testing::thrownBy([&] { ListOperation::run(source, std::nullopt, std::nullopt, {}, driver); }),
                      *example.listError);
        } else {
            EXPECT_NO_THROW(ListOperation::run(source, std::nullopt, std::nullopt, {}, driver));
        }

        // Whether an error is thrown or collected depends on what it affects. A wrong CRC in
        // data.tar.gz concerns the stream around all entries and ends the test, whereas the wrong
        // CRC of b.txt in crc.zip is one failure in the result, with a.txt and c.txt still read.
        if (example.readError) {
            EXPECT_EQ(
                testing::thrownBy([&] { TestOperation::run(source, *listing, std::nullopt, {}, inOrder, driver); }),
                *example.readError);
        } else {
            EXPECT_EQ(TestOperation::run(source, *listing, std::nullopt, {}, inOrder, driver).failures,
                      example.testFailures);
        }
        if (const auto [whole, error] = testedInOneRead(source); whole || error) {
            SCOPED_TRACE("tested in one read");
            EXPECT_EQ(error, example.readError);
            if (whole) {
                EXPECT_EQ(whole->result.failures, example.testFailures);
                // The single read builds its own listing, which must show as many entries as the
                // one made beforehand. The counts stay comparable after damage that leaves the
                // headers alone: in sums.cpio one data byte changes and both entries are still
                // listed.
                EXPECT_EQ(whole->listing.tree.entries().size(), listing->tree.entries().size());
            }
        }

        // The plan rests on the listing from before the damage and serves the first extraction.
        // The one-pass extraction gets just the options and has to arrive at the same files and
        // failures by itself.
        const auto plan = ExtractPlanner::plan(source.primaryURL(), listing->tree, options, EntrySelection::all());
        // The calls are wrapped in functions because the destination must be cleared and the size
        // limit set before either runs, and because thrownBy has to make the call itself. They
        // capture the listing and the plan by reference, so they must not be kept beyond this turn
        // of the loop.
        const std::vector<std::pair<std::string, std::function<std::optional<JobResult>()>>> extractions{
            {"after its listing",
             [&] { return ExtractOperation::run(source, *listing, plan, std::nullopt, {}, {}, inOrder, driver); }},
            {"in one pass", [&] { return ExtractOperation::runUnlisted(source, options, {}, {}, inOrder); }},
        };
        // `way` is more than a label: the check below compares it with "in one pass". If the text
        // were changed in the list alone, archives that need a listing would no longer be skipped
        // for the one-pass extraction.
        for (const auto &[way, extract] : extractions) {
            SCOPED_TRACE(way);
            // Only entry streams and zips are extracted in one pass; others are listed first, as above.
            if (way == "in one pass" && !ExtractOperation::extractsWithoutListing(source, options)) {
                continue;
            }
            fs::remove_all(out);
            // Declared outside the `if` so that the limit lasts through the extraction, and inside
            // the loop so that it is lifted before the next one. The archive has been built by
            // then, free of the limit. For pebibyte.tar it is 1 << 40 bytes, a 1024th of the
            // declared hole, while a.txt and z.txt stay far below it.
            std::optional<testing::ScopedFileSizeLimit> limit;
            if (example.largestFile) {
                limit.emplace(*example.largestFile);
            }
            if (example.readError) {
                EXPECT_EQ(testing::thrownBy([&] { extract(); }), *example.readError);
            } else {
                const auto result = extract();
                // Guards the dereference on the next line. A failed ASSERT returns from the whole
                // test function, so the cases after this one do not run either.
                ASSERT_TRUE(result);
                EXPECT_EQ(result->failures, example.extractFailures);
            }
            // `sizes` takes the place of the content comparison where it is set, because
            // entriesBelow would load a file of up to 1 GiB into memory.
            if (example.sizes.empty()) {
                EXPECT_EQ(entriesBelow(out), example.entries);
            } else {
                EXPECT_EQ(sizesBelow(out), example.sizes);
            }
            // The apparent size is the same whether holes were kept or filled with zeros, so it
            // cannot show the difference. In image.tar 12 KiB of data sit in 16 MiB: written out
            // in full the file would far exceed the 1 MiB allowed here, and with its holes kept it
            // stays well within it.
            if (example.allocatedAtMost) {
                EXPECT_LE(testing::allocatedBelow(out), *example.allocatedAtMost);
            }
            // Checked for both ways and also after an extraction that threw, so staging folders
            // have to be cleaned up on errors too. The search covers the whole scratch folder,
            // which includes places beside the destination.
            EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
        }
    }
}

// A hole costs a test nothing, however long the archive declares it: a pebibyte is counted, never produced.
TEST(CraftedArchiveTests, TestCountsAHoleWithoutProducingIt) {
    ScratchFolder scratch;
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    fs::create_directories(scratch / "input");
    scratch.run("cd input && " + testing::paxSparse("huge.tar", "1 << 50"));
    const auto source = testing::sourceOf(scratch / "huge.tar");
    const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
    std::int64_t completed = 0;
    // Stores the latest figure and does not add up, since the expected value is the running total
    // from the last report.
    const auto progress = [&](const JobProgress &told) { completed = told.completedBytes; };
    // Both ways report to the same `progress`. The one-read way unwraps its result with value(),
    // which throws if that way does not take the archive, so here it cannot be passed over quietly
    // as in the test above.
    const std::vector<std::pair<std::string, std::function<TestResult()>>> ways{
        {"after its listing", [&] { return TestOperation::run(source, listing, std::nullopt, progress, inOrder, driver); }},
        {"in one read", [&] { return TestOperation::runUnlisted(source, std::nullopt, progress).value().result; }},
    };
    for (const auto &[way, test] : ways) {
        SCOPED_TRACE(way);
        // Without this reset the second way could pass on the count left by the first, even if it
        // reported no progress at all.
        completed = 0;
        const auto result = test();
        EXPECT_EQ(result.checkedEntries, 1);
        // The same declared size fails to extract in pebibyte.tar for want of room. A test writes
        // no file, so the hole is no failure here.
        EXPECT_TRUE(result.failures.empty());
        // The hole counts in full: 1 << 50 is 1,125,899,906,842,624 bytes. The LL suffix is needed
        // because the shift would overflow a 32-bit int.
        EXPECT_EQ(completed, 1LL << 50);
    }
}

} // namespace
} // namespace kestro
