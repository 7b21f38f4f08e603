#include <gtest/gtest.h>

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {

namespace {

VolumeSet incompleteSet() {
    return VolumeSet{.kind = VolumeSet::Kind::rarNew,
                     .baseName = "x",
                     .parts = {"x.part1.rar"},
                     .firstPart = "x.part1.rar",
                     .missing = {"x.part2.rar"}};
}

struct Case {
    std::string message;
    int errnoCode;
    ClassificationContext context;
    ArchiveError expected;
};

} // namespace

TEST(ErrorClassifier, LibarchiveFailuresMapByMessageThenContextThenErrno) {
    const ClassificationContext plain{.fileName = "a.rar"};
    const ClassificationContext encryptedWithPassword{
        .passwordProvided = true, .entryIsEncrypted = true, .fileName = "a.rar"};
    const ClassificationContext encryptedNoPassword{.entryIsEncrypted = true, .fileName = "a.rar"};
    const ClassificationContext incomplete{.volumeSet = incompleteSet(), .fileName = "x.part1.rar"};

    const std::vector<Case> cases{
        {"PASSPHRASE REQUIRED for this entry", 0, plain, ArchiveError::passwordRequired("e")},
        {"Incorrect passphrase", 0, plain, ArchiveError::wrongPassword("e")},
        {"Invalid header", 0, encryptedNoPassword, ArchiveError::unsupportedMethod("encryption")},
        {"Damaged archive", 0, incomplete, ArchiveError::missingVolume({"x.part2.rar"})},
        {"Damaged archive", 0, plain, ArchiveError::damaged(DamageReason::headerCorrupt)},
        {"CRC error", 0, encryptedWithPassword, ArchiveError::wrongPassword("e")},
        {"CRC error", 0, encryptedNoPassword, ArchiveError::crcMismatch("e")},
        {"Truncated input file", 0, plain, ArchiveError::damaged(DamageReason::unexpectedEOF)},
        {"Unrecognized archive format", 0, plain, ArchiveError::unsupportedFormat("a.rar")},
        {"Unsupported compression method (14: LZMA)", 0, plain, ArchiveError::unsupportedMethod("14: LZMA")},
        {"unknown method", 0, plain, ArchiveError::unsupportedMethod("unknown method")},
        {"Failed to open", 13, plain, ArchiveError::permissionDenied("e")},
        {"Failed to open", 2, plain, ArchiveError::notFound("e")},
        {"Failed to open", 5, plain, ArchiveError::engineFailed(EngineID::libarchive, -30, "Failed to open")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorClassifier::classify(LibarchiveFailure(-30, c.errnoCode, c.message, "e"), c.context),
                  c.expected);
    }
}

TEST(ErrorClassifier, FailureWithoutEntryNamesTheArchive) {
    const ClassificationContext context{.fileName = "a.zip"};
    EXPECT_EQ(ErrorClassifier::classify(LibarchiveFailure(-25, 0, "bad checksum"), context),
              ArchiveError::crcMismatch("a.zip"));
    EXPECT_EQ(ErrorClassifier::classify(LibarchiveFailure(-25, 16, "busy"), context), ArchiveError::fileBusy("a.zip"));
}

} // namespace kestro
