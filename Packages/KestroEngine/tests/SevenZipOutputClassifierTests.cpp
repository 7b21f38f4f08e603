#include <gtest/gtest.h>

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {
namespace {

VolumeSet setMissing(std::vector<std::string> missing) {
    VolumeSet set;
    set.missing = std::move(missing);
    return set;
}

std::optional<ArchiveError> classify(std::int32_t exitCode, std::string output, bool passwordGiven = false,
                                     std::optional<VolumeSet> volumeSet = std::nullopt, bool timedOut = false) {
    return ErrorClassifier::classify({exitCode, std::move(output), timedOut},
                                     {.passwordProvided = passwordGiven,
                                      .volumeSet = std::move(volumeSet),
                                      .entryIsEncrypted = false,
                                      .fileName = "b.7z"});
}

TEST(SevenZipOutputClassifierTests, StatusAndTimeOutComeFirst) {
    EXPECT_EQ(classify(0, "ERROR: Wrong password : a.txt"), std::nullopt);
    EXPECT_EQ(classify(255, "Wrong password", false, std::nullopt, true), ArchiveError::cancelled());
    EXPECT_EQ(classify(15, "Data Error", false, std::nullopt, true),
              ArchiveError::engineFailed(EngineID::sevenZip, 15, "timed out"));
    EXPECT_EQ(classify(8, "nothing known"), ArchiveError::engineFailed(EngineID::sevenZip, 8, "out of memory"));
    EXPECT_EQ(classify(8, "CRC Failed"), ArchiveError::crcMismatch("b.7z"));

    const std::string unmatched = std::string(1000, 'a') + std::string(2000, 'z');
    EXPECT_EQ(classify(7, unmatched), ArchiveError::engineFailed(EngineID::sevenZip, 7, std::string(2000, 'z')));
}

TEST(SevenZipOutputClassifierTests, NeedleGroupsInOrder) {
    struct Case {
        std::string output;
        bool passwordGiven;
        ArchiveError expected;
    };
    const std::vector<Case> cases{
        {"ERROR: Wrong password : docs/a.txt", true, ArchiveError::wrongPassword("docs/a.txt")},
        {"ERROR: Wrong password : docs/a.txt", false, ArchiveError::passwordRequired("docs/a.txt")},
        {"CANNOT OPEN ENCRYPTED ARCHIVE. Wrong password?", false, ArchiveError::passwordRequired()},
        {"ERROR: Data Error in encrypted file. Wrong password? : x.bin\nCRC Failed", true,
         ArchiveError::wrongPassword("x.bin")},
        {"Missing volume : b.7z.003\nMissing volume : b.7z.002\nMissing volume : b.7z.003", false,
         ArchiveError::missingVolume({"b.7z.002", "b.7z.003"})},
        {"Missing volume", false, ArchiveError::missingVolume({})},
        {"Unexpected end of archive", false, ArchiveError::damaged(DamageReason::unexpectedEOF)},
        {"Is not archive", false, ArchiveError::unsupportedFormat("b.7z")},
        {"Headers Error", false, ArchiveError::damaged(DamageReason::headerCorrupt)},
        {"Unsupported Method", false, ArchiveError::unsupportedMethod("7zz: Unsupported Method")},
        {"ERROR: CRC Failed : x/y.bin", false, ArchiveError::crcMismatch("x/y.bin")},
        {"Data Error", false, ArchiveError::crcMismatch("b.7z")},
        {"Permission denied", false, ArchiveError::permissionDenied("b.7z")},
        {"ERROR: No such file or directory : gone.txt", false, ArchiveError::notFound("gone.txt")},
        {"Resource busy", false, ArchiveError::fileBusy("b.7z")},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(classify(2, testCase.output, testCase.passwordGiven), testCase.expected) << testCase.output;
    }
}

TEST(SevenZipOutputClassifierTests, IncompleteVolumeSetsReportTheirMissingParts) {
    const auto incomplete = setMissing({"b.7z.002"});
    EXPECT_EQ(classify(2, "Unexpected end of archive", false, incomplete), ArchiveError::missingVolume({"b.7z.002"}));
    EXPECT_EQ(classify(2, "Data Error", false, incomplete), ArchiveError::missingVolume({"b.7z.002"}));
    EXPECT_EQ(classify(2, "Missing volume", false, incomplete), ArchiveError::missingVolume({"b.7z.002"}));
    EXPECT_EQ(classify(2, "Data Error", false, setMissing({})), ArchiveError::crcMismatch("b.7z"));
}

TEST(SevenZipOutputClassifierTests, EntryFailureLines) {
    using Failure = ErrorClassifier::EntryFailure;
    const std::string output = "ERROR: Data Error : dir/a : b.txt\n"
                               "error: Data Error : lower.txt\n"
                               "ERROR: no separator\n"
                               "ERROR: Reason : \n"
                               "  12% 3 ERROR: CRC Failed : c.txt\n"
                               "WARNING: x : y\n";
    EXPECT_EQ(ErrorClassifier::entryFailures(output, false),
              (std::vector<Failure>{{"Data Error", "dir/a : b.txt"}, {"CRC Failed", "c.txt"}}));
    EXPECT_EQ(ErrorClassifier::entryFailures(output, true).back(), (Failure{"x", "y"}));
}

TEST(SevenZipOutputClassifierTests, CreateWarningsAndTheirReasons) {
    using Warning = ErrorClassifier::CreateWarning;
    const std::string output = "docs/early.txt : Permission denied\n"
                               "WARNINGS for files:\n"
                               "\n"
                               "docs/a.txt : Permission denied\n"
                               "a : b : c\n"
                               "----------------\n"
                               "docs/b.txt : Permission denied\n";
    EXPECT_EQ(ErrorClassifier::createWarnings(output),
              (std::vector<Warning>{{"docs/a.txt", "Permission denied"}, {"a", "b : c"}}));

    struct Case {
        std::string reason;
        ArchiveError expected;
    };
    const std::vector<Case> cases{
        {"Operation NOT permitted", ArchiveError::permissionDenied("p")},
        {"No such file or directory", ArchiveError::notFound("p")},
        {"Device or resource BUSY", ArchiveError::fileBusy("p")},
        {"Odd Reason", ArchiveError::engineFailed(EngineID::sevenZip, 1, "Odd Reason")},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(ErrorClassifier::classifySevenZipCreateReason(testCase.reason, "p"), testCase.expected);
    }
}

} // namespace
} // namespace kestro
