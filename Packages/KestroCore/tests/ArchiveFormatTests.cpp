/*
 * Pins the table of archive formats, the set operations on their capabilities, and format
 * detection by name, by leading bytes and by both together. The name and content tests settle each
 * source alone; the combined test then shows which one prevails when they disagree. Content cases
 * use short literal signatures, or zero-filled headers with a signature at its offset, some cut
 * one byte short to test the length check.
 */
#include "KestroCore/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestroTesting/Bytes.h"

namespace kestro {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

using testing::bytes;

// `magic` placed at `offset` in an otherwise zero-filled header of `length` bytes.
Bytes headerWith(std::string_view magic, std::size_t offset, std::size_t length) {
    // The signature must fit, that is offset plus its size may not exceed length, because the copy
    // does not grow the header.
    Bytes header(length, 0);
    std::copy(magic.begin(), magic.end(), header.begin() + static_cast<std::ptrdiff_t>(offset));
    return header;
}

// Works on its own copy, so the caller's header keeps its length. A length above the current one
// would pad with zeros instead of cutting.
Bytes cutTo(Bytes header, std::size_t length) {
    header.resize(length);
    return header;
}

TEST(ArchiveFormatTable, CapabilitiesAndEnginesMatchTheFormatTable) {
    struct Row {
        ArchiveFormat format;
        std::uint16_t capabilities;
        std::optional<EngineID> writeEngine;
    };
    // The numbers are sums of capability bits: 7 is list, extract and create, and 3 is the same
    // without create. A write engine is given exactly in the rows whose number includes the create
    // bit, 4, so both columns have to change together.
    const std::vector<Row> rows{
        {ArchiveFormat::zip, 63, EngineID::libarchive},
        {ArchiveFormat::zipx, 11, std::nullopt},
        {ArchiveFormat::rar, 107, std::nullopt},
        {ArchiveFormat::rar5, 107, std::nullopt},
        {ArchiveFormat::sevenZip, 127, EngineID::sevenZip},
        {ArchiveFormat::tar, 7, EngineID::libarchive},
        {ArchiveFormat::tarGzip, 7, EngineID::libarchive},
        {ArchiveFormat::tarBzip2, 7, EngineID::libarchive},
        {ArchiveFormat::tarXz, 7, EngineID::libarchive},
        {ArchiveFormat::tarZstd, 7, EngineID::libarchive},
        {ArchiveFormat::gzip, 7, EngineID::libarchive},
        {ArchiveFormat::bzip2, 7, EngineID::libarchive},
        {ArchiveFormat::xz, 7, EngineID::libarchive},
        {ArchiveFormat::zstd, 7, EngineID::libarchive},
        {ArchiveFormat::cab, 3, std::nullopt},
        {ArchiveFormat::cpio, 3, std::nullopt},
        {ArchiveFormat::xar, 3, std::nullopt},
        {ArchiveFormat::ar, 3, std::nullopt},
        {ArchiveFormat::lzh, 3, std::nullopt},
        {ArchiveFormat::iso, 3, std::nullopt},
    };
    // Ensures that a new format cannot be added without a row; the order of the rows does not
    // matter here.
    ASSERT_EQ(rows.size(), allCases<ArchiveFormat>().size());
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.format)));
        EXPECT_EQ(capabilities(row.format).rawValue(), row.capabilities);
        EXPECT_EQ(preferredWriteEngine(row.format), row.writeEngine);
        // Reading prefers libarchive in each row, even for sevenZip, which is written by another
        // engine.
        EXPECT_EQ(preferredReadEngine(row.format), EngineID::libarchive);
        // The first extension listed for a format is the one given to new names, so reordering
        // that list changes behaviour.
        EXPECT_EQ(preferredExtension(row.format), extensions(row.format).front());
        EXPECT_EQ(nlohmann::json(row.format).get<ArchiveFormat>(), row.format);
    }
    EXPECT_EQ(preferredExtension(ArchiveFormat::tarGzip), "tar.gz");
    EXPECT_EQ(preferredExtension(ArchiveFormat::rar5), "rar");
    EXPECT_EQ(nlohmann::json(ArchiveFormat::sevenZip), "sevenZip");
    // JSON uses the name of the case, so the file extension 7z is refused.
    EXPECT_THROW((void)nlohmann::json("7z").get<ArchiveFormat>(), JsonDecodeError);
    EXPECT_EQ(nlohmann::json(EngineID::sevenZip).get<EngineID>(), EngineID::sevenZip);
}

TEST(ArchiveFormatTable, OnlyBareCompressorsHaveATarVariantAndOnlyZipAnd7zAreOffered) {
    const std::vector<std::pair<ArchiveFormat, ArchiveFormat>> variants{{ArchiveFormat::gzip, ArchiveFormat::tarGzip},
                                                                        {ArchiveFormat::bzip2, ArchiveFormat::tarBzip2},
                                                                        {ArchiveFormat::xz, ArchiveFormat::tarXz},
                                                                        {ArchiveFormat::zstd, ArchiveFormat::tarZstd}};
    for (const auto format : allCases<ArchiveFormat>()) {
        // Formats missing from the pairs are tested too: they must be neither a single stream nor
        // have a tar variant.
        const auto expected = std::ranges::find(variants, format, &std::pair<ArchiveFormat, ArchiveFormat>::first);
        const bool bare = expected != variants.end();
        EXPECT_EQ(isSingleStream(format), bare) << rawValue(format);
        // The iterator is dereferenced only when a pair was found, because the conditional leaves
        // the other branch unevaluated.
        EXPECT_EQ(tarVariant(format), bare ? std::optional(expected->second) : std::nullopt) << rawValue(format);
    }
    // The offer is narrower than what can be written: tar has a write engine but is not in this
    // list. The order is fixed as well, with zip first.
    EXPECT_EQ(std::vector(creatableFormats.begin(), creatableFormats.end()),
              (std::vector{ArchiveFormat::zip, ArchiveFormat::sevenZip}));
}

TEST(FormatCapabilities, SetAlgebra) {
    using C = FormatCapabilities;
    const C readable{C::list, C::extract};
    EXPECT_EQ(readable, C::readOnly);
    EXPECT_EQ((readable | C::create).rawValue(), 7);
    EXPECT_EQ(readable & C(7), readable);
    // In bits, 0111 ^ 1100 is 1011: the shared 4 drops out, and 1, 2 and 8 remain.
    EXPECT_EQ(C(7) ^ C(12), C(11));
    // Minus is set difference, not arithmetic in general: taking extract, bit 2, out of 7 leaves
    // 5.
    EXPECT_EQ(C(7) - C::extract, C(5));
    EXPECT_TRUE(readable.isSubset(C(7)));
    EXPECT_TRUE(C(7).isSuperset(readable));
    EXPECT_FALSE(C(7).isSubset(readable));
    EXPECT_TRUE(readable.isDisjoint(C::solid));
    // One shared member is enough to make two sets not disjoint.
    EXPECT_FALSE(readable.isDisjoint(C::extract));
    EXPECT_TRUE(C().isEmpty());
    C growing;
    growing.insert(C::solid);
    growing.insert(C::list);
    // Removing one member must leave the other in place.
    growing.remove(C::solid);
    EXPECT_EQ(growing, C::list);
    EXPECT_FALSE(capabilities(ArchiveFormat::cab).contains(C::create));
}

TEST(FormatDetection, ByNameTheLongestExtensionWinsAndTiesGoToTheEarlierFormat) {
    // a.tar.gz ends in both .gz and .tar.gz, and the longer one decides. The extension rar belongs
    // to rar and rar5, so the tie goes to rar. Only the end of the name counts, which rules out
    // my.zip.txt, and the dot is required, so zip alone is nothing while .zip is a match.
    const std::vector<std::pair<std::string, std::optional<ArchiveFormat>>> cases{
        {"a.tar.gz", ArchiveFormat::tarGzip},
        {"ARCHIVE.TAR.GZ", ArchiveFormat::tarGzip},
        {"a.tgz", ArchiveFormat::tarGzip},
        {"a.gz", ArchiveFormat::gzip},
        {"a.tar.bz2", ArchiveFormat::tarBzip2},
        {"a.tbz", ArchiveFormat::tarBzip2},
        {"a.bz2", ArchiveFormat::bzip2},
        {"a.tar.zst", ArchiveFormat::tarZstd},
        {"a.tar.xz", ArchiveFormat::tarXz},
        {"a.rar", ArchiveFormat::rar},
        {"a.r00", ArchiveFormat::rar},
        {"a.r01", ArchiveFormat::rar},
        {"a.z01", ArchiveFormat::zip},
        {"a.zipx", ArchiveFormat::zipx},
        {"a.jar", ArchiveFormat::zip},
        {".zip", ArchiveFormat::zip},
        {"libc.a", ArchiveFormat::ar},
        {"tool.deb", ArchiveFormat::ar},
        {"setup.pkg", ArchiveFormat::xar},
        {"old.lha", ArchiveFormat::lzh},
        {"disc.iso", ArchiveFormat::iso},
        {"x.7z", ArchiveFormat::sevenZip},
        {"a.ipa", ArchiveFormat::zip},
        {"a.apk", ArchiveFormat::zip},
        {"a.tar", ArchiveFormat::tar},
        {"a.tbz2", ArchiveFormat::tarBzip2},
        {"a.txz", ArchiveFormat::tarXz},
        {"a.tzst", ArchiveFormat::tarZstd},
        {"a.xz", ArchiveFormat::xz},
        {"a.zst", ArchiveFormat::zstd},
        {"a.cab", ArchiveFormat::cab},
        {"a.cpio", ArchiveFormat::cpio},
        {"a.xar", ArchiveFormat::xar},
        {"a.ar", ArchiveFormat::ar},
        {"a.lzh", ArchiveFormat::lzh},
        {"my.zip.txt", std::nullopt},
        {"zip", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[name, expected] : cases) {
        EXPECT_EQ(detectFormat(name), expected) << name;
    }
}

TEST(FormatDetection, ByContentTheFirstMatchingSignatureDecides) {
    // The signature ends in a zero byte, which the sv literal keeps; a view made from a plain C
    // string would stop before it.
    const auto rar4 = "\x52\x61\x72\x21\x1A\x07\x00"sv;
    const std::string ustar = "ustar";
    // The five letters of ustar at offset 257 need 262 bytes, so a header cut to 261 loses the
    // last one and must not match. A zip needs one of three full signatures: PK alone or with the
    // central directory bytes is not enough.
    const std::vector<std::tuple<std::string, Bytes, std::optional<ArchiveFormat>>> cases{
        {"RAR 5", bytes("\x52\x61\x72\x21\x1A\x07\x01\x00"sv), ArchiveFormat::rar5},
        {"RAR 4 exactly", bytes(rar4), ArchiveFormat::rar},
        {"RAR 4 followed by more", bytes(std::string(rar4) + "\x01\x02"), ArchiveFormat::rar},
        {"7z", bytes("\x37\x7A\xBC\xAF\x27\x1C"sv), ArchiveFormat::sevenZip},
        {"zip local header", bytes("\x50\x4B\x03\x04"sv), ArchiveFormat::zip},
        {"zip empty archive", bytes("\x50\x4B\x05\x06"sv), ArchiveFormat::zip},
        {"zip spanned", bytes("\x50\x4B\x07\x08"sv), ArchiveFormat::zip},
        {"PK alone", bytes("\x50\x4B"sv), std::nullopt},
        {"PK central directory", bytes("\x50\x4B\x01\x02"sv), std::nullopt},
        {"gzip", bytes("\x1F\x8B"sv), ArchiveFormat::gzip},
        {"bzip2 in three bytes", bytes("\x42\x5A\x68"sv), ArchiveFormat::bzip2},
        {"xz", bytes("\xFD\x37\x7A\x58\x5A\x00"sv), ArchiveFormat::xz},
        {"zstd", bytes("\x28\xB5\x2F\xFD"sv), ArchiveFormat::zstd},
        {"cab", bytes("MSCF"sv), ArchiveFormat::cab},
        {"xar", bytes("xar!"sv), ArchiveFormat::xar},
        {"ar", bytes("!<arch>\n"sv), ArchiveFormat::ar},
        {"lzh at offset 2", bytes("\x00\x00-lh5-"sv), ArchiveFormat::lzh},
        {"cpio odc", bytes("070707"sv), ArchiveFormat::cpio},
        {"cpio newc", bytes("070701"sv), ArchiveFormat::cpio},
        {"cpio crc", bytes("070702"sv), ArchiveFormat::cpio},
        {"cpio binary", bytes("\xC7\x71"sv), ArchiveFormat::cpio},
        {"cpio binary swapped", bytes("\x71\xC7"sv), ArchiveFormat::cpio},
        {"ustar", headerWith(ustar, 257, 512), ArchiveFormat::tar},
        {"old tar magic", headerWith("ustar  ", 257, 512), ArchiveFormat::tar},
        {"ustar cut short", cutTo(headerWith(ustar, 257, 512), 261), std::nullopt},
        {"gzip that also passes the tar test",
         [&] {
             // The two signatures lie at different offsets, so one header can carry both, and gzip
             // has to be decided before tar.
             auto header = headerWith(ustar, 257, 512);
             header[0] = 0x1F;
             header[1] = 0x8B;
             return header;
         }(),
         ArchiveFormat::gzip},
        {"ISO 9660", headerWith("CD001", 32769, formatHeaderBytesNeeded), ArchiveFormat::iso},
        {"ISO 9660 one byte short",
         cutTo(headerWith("CD001", 32769, formatHeaderBytesNeeded), formatHeaderBytesNeeded - 1), std::nullopt},
        {"ISO image starting like a zip",
         [] {
             // An ISO image leaves its first bytes free for other content, so a zip signature can
             // stand there, and it takes precedence over the mark at 32769.
             auto header = headerWith("CD001", 32769, formatHeaderBytesNeeded);
             std::ranges::copy(bytes("\x50\x4B\x03\x04"sv), header.begin());
             return header;
         }(),
         ArchiveFormat::zip},
        {"one byte", bytes("\x1F"sv), std::nullopt},
        {"empty", Bytes{}, std::nullopt},
        {"plain text", bytes("hello, world"sv), std::nullopt},
    };
    for (const auto &[label, header, expected] : cases) {
        EXPECT_EQ(detectFormat(std::span<const std::uint8_t>(header)), expected) << label;
    }
}

TEST(FormatDetection, ByNameAndContentTheContentWinsUnlessTheNameRefinesIt) {
    const Bytes gzip = bytes("\x1F\x8B\x08"sv);
    const Bytes zip = bytes("\x50\x4B\x03\x04"sv);
    const Bytes tar = headerWith("ustar", 257, 512);
    const Bytes unknown = bytes("nothing here"sv);
    // The name refines the content only where they agree: gzip bytes named .tar.gz are tarGzip,
    // but named .tar.bz2 they stay gzip. Zip bytes named .zipx become zipx, whereas rar5 bytes are
    // not turned into rar by their extension. Bare tar bytes named .tar.gz are tar, since the
    // content shows no compression.
    const std::vector<std::tuple<std::string, std::optional<Bytes>, std::optional<ArchiveFormat>>> cases{
        {"a.tar.gz", gzip, ArchiveFormat::tarGzip},
        {"a.tgz", gzip, ArchiveFormat::tarGzip},
        {"a.tar.bz2", gzip, ArchiveFormat::gzip},
        {"a.zipx", zip, ArchiveFormat::zipx},
        {"a.jar", zip, ArchiveFormat::zip},
        {"a.rar", bytes("\x52\x61\x72\x21\x1A\x07\x01\x00"sv), ArchiveFormat::rar5},
        {"a.tar.gz", tar, ArchiveFormat::tar},
        {"a.txt", gzip, ArchiveFormat::gzip},
        {"a.7z", std::nullopt, ArchiveFormat::sevenZip},
        {"a.7z", unknown, ArchiveFormat::sevenZip},
        {"a.txt", unknown, std::nullopt},
    };
    for (const auto &[name, header, expected] : cases) {
        // No header at all differs from a header that matches nothing, yet both leave the decision
        // to the name. The span borrows from the table, which outlives the call.
        const auto view = header ? std::optional<std::span<const std::uint8_t>>(*header) : std::nullopt;
        EXPECT_EQ(detectFormat(name, view), expected) << name;
    }
}

} // namespace
} // namespace kestro
