/*
 * Checks how raw failures turn into ArchiveError values. A LibarchiveFailure, made of a return
 * code, an errno, a message and an optional entry name, is judged together with a
 * ClassificationContext that holds the archive's name, the password and encryption state and the
 * volume set. A std::error_code from a file operation is judged with nothing but a path. The tests
 * feed both forms to ErrorClassifier::classify, mostly from tables, and compare the result with a
 * complete expected error; they share no state.
 */
#include <cerrno>
#include <filesystem>
#include <ios>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {

namespace {

// A set whose first part is there and whose second is missing. The missing list is what comes back
// inside missingVolume, so the rows below expect "x.part2.rar" and not the name of the part that
// was read.
VolumeSet incompleteSet() {
    return VolumeSet{.kind = VolumeSet::Kind::rarNew,
                     .baseName = "x",
                     .parts = {"x.part1.rar"},
                     .firstPart = "x.part1.rar",
                     .missing = {"x.part2.rar"}};
}

// One failure and the error it must become. The return code and the entry name are the same for
// the whole table, so the loop supplies them instead of the rows.
struct Case {
    std::string message;
    int errnoCode;
    ClassificationContext context;
    ArchiveError expected;
};

} // namespace

// The message has the first say, the context the second and errno the last. The closing rows show
// the last step: one message, "Failed to open", becomes permissionDenied with errno 13, notFound
// with 2 and engineFailed with 5.
TEST(ErrorClassifier, LibarchiveFailuresMapByMessageThenContextThenErrno) {
    const ClassificationContext plain{.fileName = "a.rar"};
    // With a password given for an encrypted entry, a checksum or decompression failure is read as
    // a wrong password. The same "CRC error" without a password stays a crcMismatch.
    const ClassificationContext encryptedWithPassword{
        .passwordProvided = true, .entryIsEncrypted = true, .fileName = "a.rar"};
    const ClassificationContext encryptedNoPassword{.entryIsEncrypted = true, .fileName = "a.rar"};
    // With a part known to be missing, messages about damage, a bad checksum, an early end or bad
    // data are put down to that part. "Unexpected end of file" thus gives missingVolume here,
    // while "Truncated input file" with the plain context gives damaged.
    const ClassificationContext incomplete{.volumeSet = incompleteSet(), .fileName = "x.part1.rar"};

    // The capitals in the first row must not keep its message from being recognised. Text in
    // parentheses is lifted out as the method, so "Unsupported compression method (14: LZMA)"
    // gives "14: LZMA", while "unknown method" has none and is passed on whole. Which name an
    // error carries also depends on the message: the bzip and Zstd rows blame the archive,
    // "a.rar", and the ZIP row blames the entry, "e".
    const std::vector<Case> cases{
        {"PASSPHRASE REQUIRED for this entry", 0, plain, ArchiveError::passwordRequired("e")},
        {"Incorrect passphrase", 0, plain, ArchiveError::wrongPassword("e")},
        {"Encryption is not supported", 0, plain, ArchiveError::unsupportedMethod("encryption")},
        // A zip's strong encryption, which the tool may read.
        {"Unknown encryption flag: 1", 0, plain, ArchiveError::unsupportedMethod("encryption")},
        // A RAR 4 archive whose headers are encrypted.
        {"RAR encryption support unavailable.", 84, plain, ArchiveError::unsupportedMethod("encryption")},
        {"Invalid header", 0, encryptedNoPassword, ArchiveError::unsupportedMethod("encryption")},
        {"Huffman table overflow", 0, encryptedNoPassword, ArchiveError::unsupportedMethod("encryption")},
        {"Invalid lead byte", 5, plain, ArchiveError::engineFailed(EngineID::libarchive, -30, "Invalid lead byte")},
        {"Damaged archive", 0, incomplete, ArchiveError::missingVolume({"x.part2.rar"})},
        {"Damaged archive", 0, plain, ArchiveError::damaged(DamageReason::headerCorrupt)},
        {"CRC error", 0, encryptedWithPassword, ArchiveError::wrongPassword("e")},
        {"CRC error", 0, encryptedNoPassword, ArchiveError::crcMismatch("e")},
        {"checksum error", 0, incomplete, ArchiveError::missingVolume({"x.part2.rar"})},
        {"Unexpected end of file", 0, incomplete, ArchiveError::missingVolume({"x.part2.rar"})},
        {"Truncated input file", 0, plain, ArchiveError::damaged(DamageReason::unexpectedEOF)},
        {"Unrecognized archive format", 0, plain, ArchiveError::unsupportedFormat("a.rar")},
        {"Not an archive: bad magic", 0, plain, ArchiveError::unsupportedFormat("a.rar")},
        {"Unsupported compression method (14: LZMA)", 0, plain, ArchiveError::unsupportedMethod("14: LZMA")},
        {"unknown method", 0, plain, ArchiveError::unsupportedMethod("unknown method")},
        {"bzip decompression failed", 0, plain, ArchiveError::crcMismatch("a.rar")},
        {"Zstd decompression failed: Unknown frame descriptor", 0, plain, ArchiveError::crcMismatch("a.rar")},
        {"xz data error (error 9)", 0, incomplete, ArchiveError::missingVolume({"x.part2.rar"})},
        {"ZIP decompression failed (-3)", 0, plain, ArchiveError::crcMismatch("e")},
        {"Deflate decompression failed (-3)", 0, encryptedWithPassword, ArchiveError::wrongPassword("e")},
        {"Unexpected codec ID: 40109", 0, plain, ArchiveError::unsupportedMethod("Unexpected codec ID: 40109")},
        {"Unknown codec ID: a", 0, plain, ArchiveError::unsupportedMethod("Unknown codec ID: a")},
        {"Invalid CAB header", 0, plain, ArchiveError::damaged(DamageReason::headerCorrupt)},
        {"Bad RAR file", 0, plain, ArchiveError::crcMismatch("e")},
        {"Illegal zisofs file body", 0, plain, ArchiveError::crcMismatch("e")},
        {"Special header too large", 0, plain, ArchiveError::damaged(DamageReason::exceedsLimits)},
        {"Tar size attribute is negative", -1, plain, ArchiveError::damaged(DamageReason::headerCorrupt)},
        {"Cannot restore this file split in multivolume.", 84, plain,
         ArchiveError::unsupportedMethod("multivolume cabinet")},
        {"Truncated entry data: 32768 of 12345684 bytes", 0, plain, ArchiveError::damaged(DamageReason::unexpectedEOF)},
        {"Failed to open", 13, plain, ArchiveError::permissionDenied("e")},
        {"Failed to open", 2, plain, ArchiveError::notFound("e")},
        {"Failed to open", 5, plain, ArchiveError::engineFailed(EngineID::libarchive, -30, "Failed to open")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The -30 comes back in the engineFailed rows: that error carries the return code and not
        // the errno, so the row with errno 5 still expects -30.
        EXPECT_EQ(ErrorClassifier::classify(LibarchiveFailure(-30, c.errnoCode, c.message, "e"), c.context),
                  c.expected);
    }
}

TEST(ErrorClassifier, FailureWithoutEntryNamesTheArchive) {
    const ClassificationContext context{.fileName = "a.zip"};
    // No entry name is passed, so the error has to fall back to the context's fileName; the same
    // kind of failure in the table above names "e".
    EXPECT_EQ(ErrorClassifier::classify(LibarchiveFailure(-25, 0, "bad checksum"), context),
              ArchiveError::crcMismatch("a.zip"));
    EXPECT_EQ(ErrorClassifier::classify(LibarchiveFailure(-25, 16, "busy"), context), ArchiveError::fileBusy("a.zip"));
    // Bytes skipped on the way to a header count as a corrupt header, even though the message says
    // that a valid one was found in the end.
    EXPECT_EQ(
        ErrorClassifier::classify(LibarchiveFailure(-20, 0, "Skipped 94 bytes before finding valid header"), context),
        ArchiveError::damaged(DamageReason::headerCorrupt));
}

TEST(ErrorClassifier, FileSystemErrorsMapByErrnoAlone) {
    // An errno value can arrive in either category, and on POSIX systems the numbers mean the same
    // in both. The table mixes them so that neither is left unmapped: EACCES comes as system and
    // EPERM as generic, and both end as permissionDenied.
    const auto posix = [](int code) { return std::error_code(code, std::generic_category()); };
    const auto system = [](int code) { return std::error_code(code, std::system_category()); };
    const std::string path = "/dest/a.txt";
    // An error code holds no sizes, so insufficientDiskSpace is expected with two zeros. A code
    // without a case of its own ends as engineFailed with the category's name and the number as
    // its text: EEXIST, 17 on Linux, gives "system#17". That text does not depend on the system's
    // wording of the message.
    const struct {
        std::error_code error;
        ArchiveError expected;
    } cases[] = {
        {system(EACCES), ArchiveError::permissionDenied(path)},
        {posix(EPERM), ArchiveError::permissionDenied(path)},
        {system(EROFS), ArchiveError::permissionDenied(path)},
        {system(ENOENT), ArchiveError::notFound(path)},
        {system(EBUSY), ArchiveError::fileBusy(path)},
        {posix(ETXTBSY), ArchiveError::fileBusy(path)},
        {system(ENOSPC), ArchiveError::insufficientDiskSpace(0, 0)},
        {system(EDQUOT), ArchiveError::insufficientDiskSpace(0, 0)},
        // A file larger than the file system holds, as a hole past its largest offset makes it.
        {system(EEXIST), ArchiveError::engineFailed(EngineID::libarchive, EEXIST, "system#17")},
        {posix(EIO), ArchiveError::engineFailed(EngineID::libarchive, EIO, "generic#5")},
        // The number of EPERM, but not an errno value.
        {std::make_error_code(std::io_errc::stream), ArchiveError::engineFailed(EngineID::libarchive, 1, "iostream#1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.message());
        EXPECT_EQ(ErrorClassifier::classify(c.error, path), c.expected);
    }
}

TEST(ErrorClassifier, ClassifiesWhatAFailedFileOperationReports) {
    std::error_code error;
    // A real rename fails here, so the code and its category are those the standard library
    // reports and not a pair built by hand. The overload with an error_code reports through it
    // instead of throwing.
    std::filesystem::rename("/nonexistent-kestro-folder/a", "/nonexistent-kestro-folder/b", error);
    EXPECT_EQ(ErrorClassifier::classify(error, "/nonexistent-kestro-folder/a"),
              ArchiveError::notFound("/nonexistent-kestro-folder/a"));
}

} // namespace kestro
