/*
 * Pins what the rest of the program sees of an archive error: its case name, code and job scope,
 * the diagnostics, the texts shown to a user, and equality. Tables of errors made by the factory
 * functions are run through the accessors under test. Several texts are compared with a lookup of
 * their key, so rewording a translation does not break them; others are checked only for the
 * subject they must name.
 */
#include "KestroCore/ArchiveError.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/L10n.h"

namespace kestro {
namespace {

// An error paired with whether it must stop the whole job.
struct CaseFacts {
    ArchiveError error;
    bool abortsWholeJob;
};

// One error of every case, in declaration order.
TEST(ArchiveError, CasesKeepTheirNamesCodesAndJobScope) {
    // Naming an entry does not settle the scope: wrongPassword("a.txt") stops the job, while
    // crcMismatch("a.txt") does not.
    const std::vector<CaseFacts> cases{
        {ArchiveError::wrongPassword("a.txt"), true},
        {ArchiveError::passwordRequired(), true},
        {ArchiveError::crcMismatch("a.txt"), false},
        {ArchiveError::damaged(DamageReason::truncated), true},
        {ArchiveError::missingVolume({"a.part2.rar"}), true},
        {ArchiveError::unsupportedFormat("7z"), true},
        {ArchiveError::unsupportedMethod("PPMd"), false},
        {ArchiveError::permissionDenied("/tmp/a"), true},
        {ArchiveError::insufficientDiskSpace(2, 1), true},
        {ArchiveError::fileBusy("/tmp/a"), false},
        {ArchiveError::notFound("/tmp/a"), true},
        {ArchiveError::unsafePath("../a"), false},
        {ArchiveError::engineFailed(EngineID::libarchive, -30, "x"), false},
        {ArchiveError::cancelled(), true},
    };
    // Has to be fatal, since the loop indexes allCaseNames by the size of this table.
    ASSERT_EQ(cases.size(), ArchiveError::allCaseNames.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto &[error, aborts] = cases[index];
        EXPECT_EQ(error.caseName(), ArchiveError::allCaseNames[index]);
        EXPECT_EQ(error.abortsWholeJob(), aborts) << error.caseName();
        const LoggedError logged = loggedError(error);
        EXPECT_EQ(logged.typeName, "ArchiveError");
        EXPECT_EQ(logged.domain, "KestroCore.ArchiveError");
        // The logged code is the position of the case, from 0 for wrongPassword to 13 for
        // cancelled, so a case inserted in the middle would renumber those after it.
        EXPECT_EQ(logged.code, static_cast<long>(index));
    }
}

TEST(ArchiveError, DiagnosticsAddDetailsOnlyForVolumesMethodsAndEngines) {
    // Comparing the full text also proves what is left out, such as the path of permissionDenied
    // and the entry of wrongPassword. An empty volume list still writes "missing=", and an
    // engine's message starts on a line of its own.
    const std::vector<std::pair<ArchiveError, std::string>> cases{
        {ArchiveError::permissionDenied("/Users/x/Archive.zip"), "permissionDenied"},
        {ArchiveError::wrongPassword("a.txt"), "wrongPassword"},
        {ArchiveError::damaged(DamageReason::truncated), "damaged"},
        {ArchiveError::unsupportedFormat("rar"), "unsupportedFormat"},
        {ArchiveError::missingVolume({}), "missingVolume missing="},
        {ArchiveError::missingVolume({"a.part2.rar", "a.part3.rar"}), "missingVolume missing=a.part2.rar, a.part3.rar"},
        {ArchiveError::unsupportedMethod("PPMd"), "unsupportedMethod method=PPMd"},
        {ArchiveError::engineFailed(EngineID::sevenZip, 2, "Can not open"),
         "engineFailed engine=sevenZip code=2\nCan not open"},
        {ArchiveError::engineFailed(EngineID::libarchive, -30, "bad"), "engineFailed engine=libarchive code=-30\nbad"},
    };
    for (const auto &[error, expected] : cases) {
        EXPECT_EQ(error.diagnostics(), expected);
        // Catching by the base class shows that the error can be handled as a std::exception and
        // that what() carries the diagnostics.
        try {
            throw error;
        } catch (const std::exception &caught) {
            EXPECT_EQ(std::string(caught.what()), expected);
        }
    }
}

TEST(ArchiveError, TextsNameTheLastPathComponentOrTheEntry) {
    // A trailing slash is skipped, so /Users/x/Folder/ is told as Folder, while the root and an
    // empty path stay as they are. An entry such as dir/a.txt keeps its folder, unlike a path on
    // disk.
    const std::vector<std::pair<ArchiveError, std::string>> cases{
        {ArchiveError::permissionDenied("/Users/x/Archive.zip"), "“Archive.zip”"},
        {ArchiveError::fileBusy("/Users/x/Folder/"), "“Folder”"},
        {ArchiveError::notFound("/"), "“/”"},
        {ArchiveError::notFound(""), "“”"},
        {ArchiveError::notFound("plain.zip"), "“plain.zip”"},
        {ArchiveError::crcMismatch("dir/a.txt"), "“dir/a.txt”"},
        {ArchiveError::missingVolume({"a.part2.rar", "a.part3.rar"}), "a.part2.rar, a.part3.rar"},
    };
    for (const auto &[error, subject] : cases) {
        EXPECT_NE(error.failureReason().find(subject), std::string::npos) << error.failureReason();
    }
    // Finding the last component does not show that the rest is gone, so the absence of the folder
    // is checked separately.
    EXPECT_EQ(ArchiveError::permissionDenied("/Users/x/Archive.zip").failureReason().find("/Users"), std::string::npos);
}

// The failure that carries the error names the entry whole; the error keeps only what its text can show.
TEST(ArchiveError, AnUnsafeNameLongerThanAPathMayBeIsToldByItsBeginning) {
    const std::string longest(ArchiveError::UnsafePath::longestToldName, 'a');
    // The two bytes of the accented letter straddle the limit: one fits and one does not. The
    // letter must be dropped whole, leaving one byte less than the limit, because half of it would
    // be invalid UTF-8.
    const std::string cutInAnAccent = longest.substr(1) + "\u00e9" + std::string(4000, 'b');
    // A name exactly at the limit stays unmarked; the ellipsis comes on top of the limit and is
    // not counted in it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {longest, longest},
        {longest + std::string(4000, 'b'), longest + "\u2026"},
        {cutInAnAccent, longest.substr(1) + "\u2026"},
    };
    for (const auto &[name, told] : cases) {
        EXPECT_EQ(std::get<ArchiveError::UnsafePath>(ArchiveError::unsafePath(name).payload()).entry, told);
    }
}

TEST(ArchiveError, DiskSpaceReasonWritesBothSizesInDecimalUnits) {
    // The needed size comes first, then the available one. With binary units 2'000'000'000 bytes
    // would not read as an even 2 GB.
    const auto error = ArchiveError::insufficientDiskSpace(2'000'000'000, 500'000'000);
    EXPECT_EQ(error.failureReason(), "The operation needs 2 GB, but only 500 MB is available.");
    EXPECT_EQ(error.errorDescription(), L10n::string("error.archive.insufficientDiskSpace.title"));
}

TEST(ArchiveError, DamageIsLookedUpByItsReason) {
    const auto error = ArchiveError::damaged(DamageReason::truncated);
    EXPECT_EQ(error.errorDescription(), L10n::string("error.archive.damaged.truncated.title"));
    EXPECT_EQ(error.recoverySuggestion(), L10n::string("error.archive.damaged.truncated.action"));
    // A lookup that ignored the reason would give both errors the same text.
    EXPECT_NE(error.failureReason(), ArchiveError::damaged(DamageReason::headerCorrupt).failureReason());
}

// A file larger than the destination's file system holds fails alone, told as what it is rather than as an
// unexpected failure; the same number from the tool is the tool's own exit status.
TEST(ArchiveError, AFileTooLargeForTheDestinationIsToldAsSuch) {
    const std::string prefix = "error.archive.engineFailed.fileTooLarge";
    const auto tooLarge = ArchiveError::engineFailed(EngineID::libarchive, EFBIG, "generic#27");
    EXPECT_FALSE(tooLarge.abortsWholeJob());
    EXPECT_EQ(tooLarge.errorDescription(), L10n::string(prefix + ".title"));
    EXPECT_EQ(tooLarge.failureReason(), L10n::string(prefix + ".reason"));
    EXPECT_EQ(tooLarge.recoverySuggestion(), L10n::string(prefix + ".action"));
    // Each of these changes one condition, first the code and then the engine, and either change
    // is enough to bring back the general text.
    for (const auto &other : {ArchiveError::engineFailed(EngineID::libarchive, EIO, "generic#5"),
                              ArchiveError::engineFailed(EngineID::sevenZip, EFBIG, "x")}) {
        EXPECT_EQ(other.failureReason(), L10n::string("error.archive.engineFailed.reason"));
    }
}

TEST(ArchiveError, EveryCaseAndDamageReasonHasItsThreeTexts) {
    std::vector<std::string> prefixes;
    for (const auto name : ArchiveError::allCaseNames) {
        // The damaged case has no texts under its own name, since they are kept per reason.
        if (name != "damaged") {
            prefixes.push_back("error.archive." + std::string(name));
        }
    }
    for (const auto reason : allCases<DamageReason>()) {
        prefixes.push_back("error.archive.damaged." + std::string(rawValue(reason)));
    }
    // The 14 cases without damaged make 13, and the damage reasons add 4. A new case or reason
    // changes the sum, so this number has to be raised together with adding its texts.
    ASSERT_EQ(prefixes.size(), 17u);
    for (const auto &prefix : prefixes) {
        for (const char *ending : {".title", ".reason", ".action"}) {
            EXPECT_TRUE(L10n::hasKey(prefix + ending)) << prefix + ending;
        }
    }
}

TEST(ArchiveError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(ArchiveError::cancelled(), ArchiveError::cancelled());
    EXPECT_EQ(ArchiveError::wrongPassword("a"), ArchiveError::wrongPassword("a"));
    EXPECT_NE(ArchiveError::damaged(DamageReason::truncated), ArchiveError::damaged(DamageReason::unexpectedEOF));
    // An unknown entry is not the same as an entry with an empty name.
    EXPECT_NE(ArchiveError::wrongPassword(), ArchiveError::wrongPassword(""));
    EXPECT_NE(ArchiveError::wrongPassword(), ArchiveError::passwordRequired());
    EXPECT_NE(ArchiveError::engineFailed(EngineID::sevenZip, 2, "x"),
              ArchiveError::engineFailed(EngineID::sevenZip, 2, "y"));
}

} // namespace
} // namespace kestro
