/*
 * Writes archives with LibarchiveWriter and judges them from outside: by their bytes, by reading
 * them back through LibarchiveReader and by the unzip tool. The translation of a
 * LibarchiveWriteFormat into WriteSettings is checked on its own, without writing anything. Files
 * are added with an announced size that their contents have to match, and finish or the destructor
 * closes the archive, which has to happen before a test reads it. Failures of the archive arrive
 * as LibarchiveFailure, those of a refused source as filesystem_error.
 */
#include "KestroEngine/LibarchiveWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroTesting/ScratchFolder.h"
#include "Libarchive/WriteSettings.h"

namespace kestro {
namespace {

using testing::readFile;
using testing::ScratchFolder;
using Container = WriteSettings::Container;
using Filter = WriteSettings::Filter;

const Date fileDate{std::chrono::microseconds(1'700'000'000'750'000)}; // the fraction is not stored
// The 0.75 seconds are cut off, not rounded: rounding to the nearest second would give
// 1'700'000'001.
const Date storedFileDate{std::chrono::seconds(1'700'000'000)};

// The part of an entry that is compared after a trip through an archive, with its contents joined
// into one string.
struct StoredEntry {
    std::string path;
    std::uint32_t fileType = 0;
    std::uint16_t mode = 0;
    std::optional<Date> modifiedAt;
    std::optional<std::string> symlinkTarget;
    std::string contents;
    bool encrypted = false;
    // Compares all fields, so one EXPECT_EQ on two vectors checks order, metadata and contents
    // together.
    bool operator==(const StoredEntry &) const = default;
};

// Prints the length of the contents instead of the text, which keeps a failure readable when an
// entry holds thousands of bytes.
std::ostream &operator<<(std::ostream &stream, const StoredEntry &entry) {
    return stream << entry.path << " type=" << entry.fileType << " mode=" << std::oct << entry.mode << std::dec
                  << " target=" << entry.symlinkTarget.value_or("-") << " contents=" << entry.contents.size()
                  << "B encrypted=" << entry.encrypted;
}

// Reads the data of all entries, folders and links included; those simply contribute no bytes. A
// password is needed only where the contents are encrypted.
std::vector<StoredEntry> readBack(const std::filesystem::path &archive,
                                  const std::optional<std::string> &password = std::nullopt) {
    LibarchiveReader reader({Url::fileUrl(archive.string())}, password, false);
    std::vector<StoredEntry> entries;
    while (auto raw = reader.nextEntry()) {
        StoredEntry entry{std::string(raw->rawPath.begin(), raw->rawPath.end()), raw->fileType, raw->mode,
                          raw->modifiedAt, raw->symlinkTarget, "", raw->isDataEncrypted};
        // The data may arrive in several blocks, so they are appended until readData returns.
        reader.readData([&](std::span<const std::byte> block) {
            entry.contents.append(reinterpret_cast<const char *>(block.data()), block.size());
        }, [](std::int64_t) {});
        entries.push_back(std::move(entry));
    }
    return entries;
}

Url urlOf(const std::filesystem::path &path) { return Url::fileUrl(path.string()); }

TEST(LibarchiveWriterTests, SettingsClampLevelsAndThreadsAndEncryptOnlyWithAPassword) {
    struct SettingsCase {
        std::string name;
        LibarchiveWriteFormat format;
        WriteSettings expected;
    };
    // The options are compared as literal text, order included. zip has one string per option,
    // while xz and zstd join level and threads with a comma into a single string. Level 0 means
    // storing for zip but is raised to 1 for gzip and zstd, and a negative zip level leaves the
    // level option out altogether.
    const std::vector<SettingsCase> cases = {
        {"zip level 0 stores without a level", LibarchiveWriteFormat::zip(0),
         {Container::zip, Filter::none, {"hdrcharset=UTF-8", "zip:compression=store"}, std::nullopt}},
        {"zip level 12 deflates at 9", LibarchiveWriteFormat::zip(12),
         {Container::zip, Filter::none,
          {"hdrcharset=UTF-8", "zip:compression=deflate", "zip:compression-level=9"}, std::nullopt}},
        {"negative zip level keeps the default level", LibarchiveWriteFormat::zip(-1),
         {Container::zip, Filter::none, {"hdrcharset=UTF-8", "zip:compression=deflate"}, std::nullopt}},
        {"empty ZipCrypto password encrypts nothing", LibarchiveWriteFormat::zip(5, ""),
         {Container::zip, Filter::none,
          {"hdrcharset=UTF-8", "zip:compression=deflate", "zip:compression-level=5"}, std::nullopt}},
        {"ZipCrypto password", LibarchiveWriteFormat::zip(0, "secret"),
         {Container::zip, Filter::none, {"hdrcharset=UTF-8", "zip:compression=store", "zip:encryption=zipcrypt"},
          "secret"}},
        {"gzip level 0 becomes 1", LibarchiveWriteFormat::tarGzip(0),
         {Container::paxRestricted, Filter::gzip, {"gzip:compression-level=1"}, std::nullopt}},
        {"gzip level 10 becomes 9", LibarchiveWriteFormat::tarGzip(10),
         {Container::paxRestricted, Filter::gzip, {"gzip:compression-level=9"}, std::nullopt}},
        {"xz negatives become 0", LibarchiveWriteFormat::tarXz(-3, -1),
         {Container::paxRestricted, Filter::xz, {"xz:compression-level=0,xz:threads=0"}, std::nullopt}},
        {"zstd level 25 becomes 19", LibarchiveWriteFormat::tarZstd(25, 4),
         {Container::paxRestricted, Filter::zstd, {"zstd:compression-level=19,zstd:threads=4"}, std::nullopt}},
        {"zstd level 0 becomes 1", LibarchiveWriteFormat::tarZstd(0, 0),
         {Container::paxRestricted, Filter::zstd, {"zstd:compression-level=1,zstd:threads=0"}, std::nullopt}},
        {"plain tar", LibarchiveWriteFormat::tar(), {Container::paxRestricted, Filter::none, {}, std::nullopt}},
        {"bzip2 tar", LibarchiveWriteFormat::tarBzip2(), {Container::paxRestricted, Filter::bzip2, {}, std::nullopt}},
    };
    for (const auto &testCase : cases) {
        const auto settings = writeSettings(testCase.format);
        EXPECT_EQ(settings.container, testCase.expected.container) << testCase.name;
        EXPECT_EQ(settings.filter, testCase.expected.filter) << testCase.name;
        EXPECT_EQ(settings.options, testCase.expected.options) << testCase.name;
        EXPECT_EQ(settings.passphrase, testCase.expected.passphrase) << testCase.name;
    }
}

TEST(LibarchiveWriterTests, EveryFormatRoundTripsFoldersFilesAndLinksInCallOrder) {
    struct FormatCase {
        std::string name;
        LibarchiveWriteFormat format;
        std::string magic; // the first bytes of the written file
        // The tar magic stands at byte 257 of the header, behind the name and other fields; the
        // other formats start with theirs.
        std::size_t magicOffset = 0;
    };
    // The xz magic is split after \xfd because a hex escape would swallow the 7 that follows, and
    // its length of 6 is given so that the closing zero byte is not lost.
    const std::vector<FormatCase> cases = {
        {"zip store", LibarchiveWriteFormat::zip(0), "PK\x03\x04"},
        {"zip deflate", LibarchiveWriteFormat::zip(12), "PK\x03\x04"},
        {"zip default level", LibarchiveWriteFormat::zip(-1), "PK\x03\x04"},
        {"tar", LibarchiveWriteFormat::tar(), "ustar", 257},
        {"tar.gz", LibarchiveWriteFormat::tarGzip(0), "\x1f\x8b"},
        {"tar.bz2", LibarchiveWriteFormat::tarBzip2(), "BZh"},
        {"tar.xz", LibarchiveWriteFormat::tarXz(-3, -1), std::string("\xfd" "7zXZ\0", 6)},
        {"tar.zst", LibarchiveWriteFormat::tarZstd(25, 2), "\x28\xb5\x2f\xfd"},
    };
    ScratchFolder folder;
    const std::string text(3000, 'k');
    folder.write("source.txt", text);
    folder.write("empty", "");

    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // All formats write to this one name, so from the second case on the writer also has to
        // replace an existing file.
        const auto archivePath = folder / "out";
        {
            LibarchiveWriter writer(urlOf(archivePath), testCase.format);
            writer.addDirectory("docs", fileDate, 0750);
            // The size must be that of the source, here the 3000 letters of text, or addFile
            // throws.
            writer.addFile("docs/read me.txt", urlOf(folder / "source.txt"), 3000, fileDate, 0640);
            // This folder is given with a trailing slash and the first one without; both must read
            // back with exactly one.
            writer.addDirectory("docs/inner/", fileDate, 0755);
            writer.addFile("docs/inner/empty", urlOf(folder / "empty"), 0, fileDate, 0600);
            // A link takes no mode; it reads back as 0777.
            writer.addSymlink("latest", "docs/read me.txt", fileDate);
            writer.finish();
        }
        // For tar this looks at bytes 257 to 261, for the others at the start of the file.
        EXPECT_EQ(readFile(archivePath).substr(testCase.magicOffset, testCase.magic.size()), testCase.magic);

        // The type values are the POSIX file type bits: 0x4000 is a folder, 0x8000 a regular file
        // and 0xA000 a symbolic link.
        const std::vector<StoredEntry> expected = {
            {"docs/", 0x4000, 0750, storedFileDate, std::nullopt, "", false},
            {"docs/read me.txt", 0x8000, 0640, storedFileDate, std::nullopt, text, false},
            {"docs/inner/", 0x4000, 0755, storedFileDate, std::nullopt, "", false},
            {"docs/inner/empty", 0x8000, 0600, storedFileDate, std::nullopt, "", false},
            {"latest", 0xA000, 0777, storedFileDate, "docs/read me.txt", "", false},
        };
        EXPECT_EQ(readBack(archivePath), expected);
    }
}

TEST(LibarchiveWriterTests, ZipStoresOrDeflatesAndZipCryptoHidesTheContentsFromReadersWithoutThePassword) {
    ScratchFolder folder;
    const std::string text = "a line that repeats. " + std::string(4000, 'r');
    folder.write("source.txt", text);
    // Returns the raw bytes of the finished archive, so that the checks can search them for the
    // source text.
    const auto write = [&](const std::string &name, const LibarchiveWriteFormat &format) {
        LibarchiveWriter writer(urlOf(folder / name), format);
        writer.addFile("a.txt", urlOf(folder / "source.txt"), static_cast<std::int64_t>(text.size()), fileDate,
                       0644);
        writer.finish();
        return readFile(folder / name);
    };

    // A stored entry holds its source word for word, so finding the text tells storing from
    // deflating. The empty password must leave it just as visible.
    EXPECT_NE(write("stored.zip", LibarchiveWriteFormat::zip(0)).find(text), std::string::npos);
    EXPECT_EQ(write("deflated.zip", LibarchiveWriteFormat::zip(6)).find(text), std::string::npos);
    EXPECT_NE(write("empty-password.zip", LibarchiveWriteFormat::zip(0, "")).find(text), std::string::npos);

    // Level 0 rules out compression, so only the encryption can have made the text disappear.
    const auto encrypted = write("encrypted.zip", LibarchiveWriteFormat::zip(0, "s3cret"));
    EXPECT_EQ(encrypted.find(text), std::string::npos);
    const auto entries = readBack(folder / "encrypted.zip", "s3cret");
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_TRUE(entries[0].encrypted);
    EXPECT_EQ(entries[0].contents, text);
    EXPECT_FALSE(readBack(folder / "empty-password.zip")[0].encrypted);

    // Another implementation agrees on the encryption.
    folder.run("unzip -P s3cret -p encrypted.zip a.txt > decrypted.txt");
    EXPECT_EQ(readFile(folder / "decrypted.txt"), text);
    // Only the exit status counts here: with the wrong password unzip must report an error.
    EXPECT_NE(std::system(("cd '" + folder.path().string() + "' && unzip -P wrong -p encrypted.zip >/dev/null 2>&1")
                              .c_str()),
              0);
}

TEST(LibarchiveWriterTests, FilesThatChangedWhileArchivedAreReportedAgainstTheirEntry) {
    // The announced size is passed to addFile while the contents are what it finds on disk; no
    // expected failure means the two agree.
    struct ChangeCase {
        std::string name;
        std::string contents;
        std::int64_t announcedSize;
        std::optional<std::string> failure;
    };
    const std::vector<ChangeCase> cases = {
        {"unchanged", "0123456789", 10, std::nullopt},
        {"grown", "0123456789", 4, "file changed while being archived"},
        {"shrunk", "0123", 10, "file shrank while being archived"},
        {"emptied", "", 3, "file shrank while being archived"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScratchFolder folder;
        folder.write("source", testCase.contents);
        LibarchiveWriter writer(urlOf(folder / "out.tar"), LibarchiveWriteFormat::tar());
        // One lambda for both branches, so that the passing and the failing cases make exactly the
        // same call.
        const auto add = [&] {
            writer.addFile("dir/changing", urlOf(folder / "source"), testCase.announcedSize, fileDate, 0644);
        };
        if (!testCase.failure) {
            EXPECT_NO_THROW(add());
            continue;
        }
        try {
            add();
            ADD_FAILURE() << "no failure";
        } catch (const LibarchiveFailure &failure) {
            // Code and errno are the same for files that grew and files that shrank; only the
            // message tells them apart. -30 is libarchive's fatal code, yet the next test goes on
            // using a writer after such a failure.
            EXPECT_EQ(failure.code, -30);
            EXPECT_EQ(failure.errnoCode, EIO);
            EXPECT_EQ(failure.message, *testCase.failure);
            EXPECT_EQ(failure.entryName, "dir/changing");
        }
    }
}

// The failure is raised although the four announced bytes have been written. As header and data
// then agree, the entry reads back as 0123 and the next one can follow it.
TEST(LibarchiveWriterTests, GrownFileKeepsItsAnnouncedBytesAndLaterEntriesStayReadable) {
    ScratchFolder folder;
    folder.write("grown", "0123456789");
    folder.write("next", "next entry");
    {
        LibarchiveWriter writer(urlOf(folder / "out.zip"), LibarchiveWriteFormat::zip(6));
        EXPECT_THROW(writer.addFile("grown", urlOf(folder / "grown"), 4, fileDate, 0644), LibarchiveFailure);
        // The length of the source text, so this entry matches its announced size and must
        // succeed.
        writer.addFile("next", urlOf(folder / "next"), 10, fileDate, 0644);
        writer.finish();
    }
    const auto entries = readBack(folder / "out.zip");
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].contents, "0123");
    EXPECT_EQ(entries[1].contents, "next entry");
}

TEST(LibarchiveWriterTests, SourcesThatAreMissingOrNoRegularFilesFailBeforeTheirHeader) {
    ScratchFolder folder;
    folder.write("real.txt", "data");
    std::filesystem::create_directory(folder / "a folder");
    // The target is a valid regular file, so only the link itself can be the reason for the
    // refusal.
    std::filesystem::create_symlink(folder / "real.txt", folder / "link");
    // Opening a FIFO for reading would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const struct {
        const char *name;
        std::errc error;
    } cases[] = {{"missing", std::errc::no_such_file_or_directory},
                 {"a folder", std::errc::invalid_argument},
                 {"link", std::errc::too_many_symbolic_link_levels},
                 {"pipe", std::errc::invalid_argument}};
    {
        // One writer lives through all four refusals and then takes a good file. A header written
        // before the source was checked would show up as an additional entry when reading back.
        LibarchiveWriter writer(urlOf(folder / "out.tar"), LibarchiveWriteFormat::tar());
        for (const auto &testCase : cases) {
            try {
                writer.addFile(testCase.name, urlOf(folder / testCase.name), 4, fileDate, 0644);
                ADD_FAILURE() << testCase.name << " was archived";
            } catch (const std::filesystem::filesystem_error &error) {
                // std::errc is a portable condition, so the comparison does not depend on which
                // category carries the error number.
                EXPECT_EQ(error.code(), testCase.error) << testCase.name;
            }
        }
        writer.addFile("real.txt", urlOf(folder / "real.txt"), 4, fileDate, 0644);
        writer.finish();
    }
    const auto entries = readBack(folder / "out.tar");
    ASSERT_EQ(entries.size(), 1U) << "nothing of the refused sources was written";
    EXPECT_EQ(entries[0].path, "real.txt");
}

TEST(LibarchiveWriterTests, ContentsAreCopiedInPiecesOfAtMostOneBlockWithOneReportEach) {
    ScratchFolder folder;
    // 2'097'169 bytes: two full pieces of 1 MiB and a rest of 17.
    constexpr std::int64_t size = 2 * 1'048'576 + 17;
    folder.write("big", std::string(size, 'b'));
    std::vector<std::int64_t> reports;
    LibarchiveWriter writer(urlOf(folder / "out.tar.zst"), LibarchiveWriteFormat::tarZstd(3, 0));
    // A report carries the bytes of its own piece, not a running total; the caller has to add them
    // up.
    writer.addFile("big", urlOf(folder / "big"), size, fileDate, 0644,
                   [&](std::int64_t bytes) { reports.push_back(bytes); });
    writer.finish();
    EXPECT_EQ(reports, (std::vector<std::int64_t>{1'048'576, 1'048'576, 17}));
    // at throws on an empty list, where an index would read past its end.
    EXPECT_EQ(readBack(folder / "out.tar.zst").at(0).contents.size(), static_cast<std::size_t>(size));
}

TEST(LibarchiveWriterTests, CancelledJobStopsTheCopyAtTheNextPiece) {
    ScratchFolder folder;
    folder.write("source", "data");
    JobControl control;
    std::stop_source stop;
    // The stop is requested before the copy begins, so even a file of four bytes, which fits into
    // one piece, must notice it.
    stop.request_stop();
    LibarchiveWriter writer(urlOf(folder / "out.tar"), LibarchiveWriteFormat::tar());
    // addFile has no parameter for cancellation; it finds the job and its stop token through this
    // scope, which must therefore be alive during the call.
    JobControl::Scope scope({&control, stop.get_token()});
    EXPECT_THROW(writer.addFile("source", urlOf(folder / "source"), 4, fileDate, 0644), JobCancelled);
}

TEST(LibarchiveWriterTests, FinishClosesOnceAndAnUnfinishedWriterStillClosesTheArchive) {
    ScratchFolder folder;
    folder.write("source", "data");
    {
        LibarchiveWriter writer(urlOf(folder / "finished.zip"), LibarchiveWriteFormat::zip(6));
        writer.addFile("a", urlOf(folder / "source"), 4, fileDate, 0644);
        writer.finish();
        // A second call must do nothing: closing twice could otherwise fail or damage a complete
        // archive.
        EXPECT_NO_THROW(writer.finish());
    }
    {
        // This writer is never finished, so its destructor at the end of the block has to close
        // the archive.
        LibarchiveWriter writer(urlOf(folder / "released.zip"), LibarchiveWriteFormat::zip(6));
        writer.addFile("a", urlOf(folder / "source"), 4, fileDate, 0644);
    }
    for (const auto *name : {"finished.zip", "released.zip"}) {
        // unzip insists on the central directory that only closing writes.
        folder.run(std::string("unzip -t ") + name);
    }
}

TEST(LibarchiveWriterTests, OutputThatCannotBeCreatedFailsTheWriter) {
    ScratchFolder folder;
    try {
        // The parent folder does not exist. The output is created by the constructor, so the
        // failure comes before any entry is added and carries no entry name.
        LibarchiveWriter writer(urlOf(folder / "no such folder" / "out.zip"), LibarchiveWriteFormat::zip(6));
        ADD_FAILURE() << "the writer opened";
    } catch (const LibarchiveFailure &failure) {
        EXPECT_LT(failure.code, -20);
        EXPECT_EQ(failure.errnoCode, ENOENT);
        EXPECT_EQ(failure.entryName, std::nullopt);
    }
}

} // namespace
} // namespace kestro
