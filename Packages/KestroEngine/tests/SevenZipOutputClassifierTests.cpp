/*
 * Checks how the tool's exit status and printed text become one ArchiveError, and how single
 * failed entries and creation warnings are read out of the same kind of text. The classifier
 * weighs status and time-out first, then known phrases in a fixed order, and falls back to a
 * general engine failure. Much of the input mixes real messages with file names, comments and
 * erased progress text that look like messages, since these must not affect the outcome.
 */
#include <gtest/gtest.h>

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {
namespace {

VolumeSet setMissing(std::vector<std::string> missing) {
    VolumeSet set;
    set.missing = std::move(missing);
    return set;
}

// Gathers the usual context so that a case states just what it varies. "b.7z" is the name an error
// carries when the output names no entry.
std::optional<ArchiveError> classify(std::int32_t exitCode, std::string output, bool passwordGiven = false,
                                     std::optional<VolumeSet> volumeSet = std::nullopt, bool timedOut = false) {
    return ErrorClassifier::classify({exitCode, std::move(output), timedOut},
                                     {.passwordProvided = passwordGiven,
                                      .volumeSet = std::move(volumeSet),
                                      .entryIsEncrypted = false,
                                      .fileName = "b.7z"});
}

TEST(SevenZipOutputClassifierTests, StatusAndTimeOutComeFirst) {
    // Status 0 means success whatever the text says.
    EXPECT_EQ(classify(0, "ERROR: Wrong password : a.txt"), std::nullopt);
    // The tool answers the stop of a time-out, like a cancel, with "Break signaled" and status 255.
    EXPECT_EQ(classify(255, "Break signaled", false, std::nullopt, true),
              ArchiveError::engineFailed(EngineID::sevenZip, 255, "timed out"));
    // The same text and status as above without the time-out flag: the flag alone separates a
    // time-out from a cancel.
    EXPECT_EQ(classify(255, "Break signaled"), ArchiveError::cancelled());
    // The time-out also wins over a known phrase, which would otherwise give a checksum error.
    EXPECT_EQ(classify(15, "Data Error", false, std::nullopt, true),
              ArchiveError::engineFailed(EngineID::sevenZip, 15, "timed out"));
    // Status 8 is read as lack of memory only when no phrase matches; the next line shows a phrase
    // taking precedence.
    EXPECT_EQ(classify(8, "nothing known"), ArchiveError::engineFailed(EngineID::sevenZip, 8, "out of memory"));
    EXPECT_EQ(classify(8, "CRC Failed"), ArchiveError::crcMismatch("b.7z"));

    // Of 3000 unmatched characters the last 2000 are kept, so the 'a' part disappears and the end
    // of the output survives.
    const std::string unmatched = std::string(1000, 'a') + std::string(2000, 'z');
    EXPECT_EQ(classify(7, unmatched), ArchiveError::engineFailed(EngineID::sevenZip, 7, std::string(2000, 'z')));
}

TEST(SevenZipOutputClassifierTests, NeedleGroupsInOrder) {
    struct Case {
        std::string output;
        bool passwordGiven;
        ArchiveError expected;
    };
    // A password phrase means a wrong password if one was given and a required one if not. It
    // outranks the data and checksum phrases that may stand beside it, as in the fourth case.
    // Volume names come out sorted and without repeats: 003, 002, 003 gives 002, 003. An entry
    // named after the phrase goes into the error, and otherwise the archive's name does.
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
        // The status is 2 throughout, so the text alone decides.
        EXPECT_EQ(classify(2, testCase.output, testCase.passwordGiven), testCase.expected) << testCase.output;
    }
}

TEST(SevenZipOutputClassifierTests, IncompleteVolumeSetsReportTheirMissingParts) {
    // With a part known to be absent, an early end or bad data is a consequence of that gap, so
    // the gap is reported instead. A bare "Missing volume" names no file, and the name comes from
    // the set.
    const auto incomplete = setMissing({"b.7z.002"});
    EXPECT_EQ(classify(2, "Unexpected end of archive", false, incomplete), ArchiveError::missingVolume({"b.7z.002"}));
    EXPECT_EQ(classify(2, "Data Error", false, incomplete), ArchiveError::missingVolume({"b.7z.002"}));
    EXPECT_EQ(classify(2, "Missing volume", false, incomplete), ArchiveError::missingVolume({"b.7z.002"}));
    // A set with nothing missing explains nothing, so the data error stands.
    EXPECT_EQ(classify(2, "Data Error", false, setMissing({})), ArchiveError::crcMismatch("b.7z"));
}

// A confined tool reads only what the program found the user can read: a read it is refused is a piece of the
// archive the confinement kept from it, never the user's permission problem. Its writes go to the program's staging.
TEST(SevenZipOutputClassifierTests, AReadRefusedInsideTheConfinementIsNotTheUsersPermissionProblem) {
    // The fourth value of the first argument marks the run as confined; the third, the time-out,
    // stays false.
    const auto classifyConfined = [](std::string output, std::optional<VolumeSet> volumeSet = std::nullopt) {
        return ErrorClassifier::classify({2, std::move(output), false, true},
                                         {.volumeSet = std::move(volumeSet), .fileName = "b.7z_aa"});
    };
    const std::string refusedOpening = "ERROR: b.7z_aa : opening : errno=13 : Permission denied";
    EXPECT_EQ(classifyConfined(refusedOpening), ArchiveError::damaged(DamageReason::unexpectedEOF));
    EXPECT_EQ(classifyConfined("Access denied"), ArchiveError::damaged(DamageReason::unexpectedEOF));
    // A known missing part is a more exact answer than a general early end, so it is preferred.
    EXPECT_EQ(classifyConfined(refusedOpening, setMissing({"b.7z.002"})), ArchiveError::missingVolume({"b.7z.002"}));
    // This refusal concerns an output file, so it remains a permission problem even in a confined
    // run.
    EXPECT_EQ(classifyConfined("Can not open output file : errno=13 : Permission denied"),
              ArchiveError::permissionDenied("b.7z_aa"));
}

TEST(SevenZipOutputClassifierTests, EntryFailureLines) {
    using Failure = ErrorClassifier::EntryFailure;
    // The reason ends at the first " : ", so the entry "dir/a : b.txt" keeps its own separator.
    // Lower-case "error:", a line without a separator and one with an empty name give nothing. The
    // c.txt line counts because backspaces have erased the progress text before it, whereas "- "
    // or "T " left in front marks an echoed name.
    const std::string output = "ERROR: Data Error : dir/a : b.txt\n"
                               "error: Data Error : lower.txt\n"
                               "ERROR: no separator\n"
                               "ERROR: Reason : \n"
                               "  12% 3\b\b\b\b\b\b\b       \b\b\b\b\b\b\bERROR: CRC Failed : c.txt\n"
                               "  0%\b\b\b\b    \b\b\b\b- ERROR: CRC Failed : echoed.txt\n"
                               "T ERROR: CRC Failed : tested.txt\n"
                               "WARNING: x : y\n";
    EXPECT_EQ(ErrorClassifier::entryFailures(output, false),
              (std::vector<Failure>{{"Data Error", "dir/a : b.txt"}, {"CRC Failed", "c.txt"}}));
    // The flag adds WARNING lines. Results follow the order of the output, so the warning is last.
    EXPECT_EQ(ErrorClassifier::entryFailures(output, true).back(), (Failure{"x", "y"}));
}

// Progress text as the tool prints and erases it before a line of its own.
std::string afterProgress(const std::string &progress, const std::string &line) {
    // Progress is backed over, blanked with spaces and backed over again: for "  0%" that is four
    // backspaces, four spaces and four backspaces before the line starts.
    const std::string erase(progress.size(), '\b');
    return progress + erase + std::string(progress.size(), ' ') + erase + line + "\n";
}

TEST(SevenZipOutputClassifierTests, NamesAndCommentsAreNeverReadAsTheToolsMessages) {
    using Failure = ErrorClassifier::EntryFailure;
    // The genuine failure that ends several cases. Finding it shows that the text before it was
    // passed over without hiding what follows.
    const std::string crcFailure = afterProgress("  0% 2", "ERROR: CRC Failed : big.bin");
    struct Case {
        std::string what;
        std::string output;
        ArchiveError expected;
        std::vector<Failure> failures;
    };
    // A lone backspace inside a name doesn't amount to an erasure, so the text after it remains
    // part of the name. A phrase counts in the reason but not in the entry's name after it. Values
    // after "Path = " or "Comment = " are ignored, while the bare "Headers Error" still counts; it
    // names no entry, so its failure list is empty. The last comment closes its own brace early
    // and imitates erased progress.
    const std::vector<Case> cases{
        {"echoed extraction and test names",
         afterProgress("  0%", "- ERROR: CRC Failed : x") + afterProgress("  0%", "- has Wrong password in it") +
             "T Missing volume : x.002\n" + crcFailure,
         ArchiveError::crcMismatch("big.bin"),
         {{"CRC Failed", "big.bin"}}},
        {"a name holding a backspace and a forged message",
         afterProgress("  0%", "- bs\bERROR: Wrong password : z") + crcFailure,
         ArchiveError::crcMismatch("big.bin"),
         {{"CRC Failed", "big.bin"}}},
        {"a needle inside the failed entry's name",
         afterProgress("  0% 2", "ERROR: CRC Failed : Wrong password.txt"),
         ArchiveError::crcMismatch("Wrong password.txt"),
         {{"CRC Failed", "Wrong password.txt"}}},
        {"paths and property values",
         "Extracting archive: /tmp/Wrong password.zip\nPath = /tmp/Wrong password.zip\n"
         "Comment = Unexpected end of archive\nHeaders Error\n",
         ArchiveError::damaged(DamageReason::headerCorrupt),
         {}},
        {"an archive comment with messages and closing lines of its own",
         "Path = b.zip\nType = zip\nComment = \n{\nWrong password\n}\n" +
             afterProgress("  0%", "ERROR: Wrong password : f") + "}\n\n" + crcFailure,
         ArchiveError::crcMismatch("big.bin"),
         {{"CRC Failed", "big.bin"}}},
    };
    for (const auto &testCase : cases) {
        // A password is given so that a forged "Wrong password" would surface as a different
        // error. Both functions read the same text and have to agree on what is genuine.
        EXPECT_EQ(classify(2, testCase.output, true), testCase.expected) << testCase.what;
        EXPECT_EQ(ErrorClassifier::entryFailures(testCase.output, false), testCase.failures) << testCase.what;
    }
}

TEST(SevenZipOutputClassifierTests, CreateWarningsAndTheirReasons) {
    using Warning = ErrorClassifier::CreateWarning;
    // Only lines between the "WARNINGS for files:" heading and the dashed line count, so early.txt
    // and b.txt are left out, and the blank line is skipped. The split is at the first " : ",
    // which turns "a : b : c" into path "a" and reason "b : c".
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
    // Unusual capitals in the reasons show that matching doesn't depend on case. An unknown reason
    // is kept word for word in an engine failure with status 1, so its text isn't lost.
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
