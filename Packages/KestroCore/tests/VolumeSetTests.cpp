/*
 * Checks how split archives are recognised from file names alone; no files are created. Detect
 * takes the opened name and its siblings and returns the kind, base name, parts present, first
 * part and missing names, or nothing when they form no set. The remaining tests cover the upper
 * limit on part numbers, the archive name derived from a single part, the choice to open a part as
 * an archive, and the id that ignores letter case.
 */
#include "KestroCore/VolumeSet.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveFileName.h"

namespace kestro {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VolumeSet and outside the unnamed one. Without it a failed comparison could not show the names
// readably.
void PrintTo(const VolumeSet &set, std::ostream *out) {
    // The space goes before each name, so an empty list adds nothing after its label.
    const auto list = [out](const std::vector<std::string> &names) {
        for (const std::string &name : names) {
            *out << ' ' << name;
        }
    };
    *out << rawValue(set.kind) << " base " << set.baseName << ", parts";
    list(set.parts);
    *out << ", first " << set.firstPart << ", missing";
    list(set.missing);
}

namespace {

using VolumeKind = VolumeSet::Kind;

// The siblings may include the opened name, as in the first case, without it being counted twice.
// An empty expected value means that the names form no set.
struct DetectCase {
    std::string what;
    std::string fileName;
    std::vector<std::string> siblings;
    std::optional<VolumeSet> expected;
};

// Parts are ordered by number, and gaps up to the highest number found become missing names.
// Opening x.r02 beside X.RAR puts the .rar first and reports x.r00 and x.r01. In a split zip the
// .zip comes last, so a lone x.z02 lacks both x.z01 and x.zip. Parts after the highest one found
// cannot be known from names, so they are not reported, except for that closing .zip.
TEST(VolumeSetTest, DetectRecognisesEveryScheme) {
    // A lone first part such as a.part1.rar or x.7z.001 is no set, but a lone movie.mkv.001 is,
    // and so is a lone a.part2.rar, because part 1 must exist. Digits must match the opened name's
    // width: x.part01.rar does not belong to x.part2.rar. Existing parts keep their spelling,
    // while a missing one is built from the base name with a lower-case suffix, as in A.part3.rar.
    const DetectCase cases[] = {
        {"rar parts, other sets beside them",
         "a.part1.rar",
         {"a.part2.rar", "a.part3.rar", "b.part9.rar", "a.7z.009", "a.part1.rar"},
         VolumeSet{VolumeKind::rarNew, "a", {"a.part1.rar", "a.part2.rar", "a.part3.rar"}, "a.part1.rar", {}}},
        {"rar part in the middle missing",
         "a.part3.rar",
         {"a.part1.rar"},
         VolumeSet{VolumeKind::rarNew, "a", {"a.part1.rar", "a.part3.rar"}, "a.part1.rar", {"a.part2.rar"}}},
        {"lone first rar part", "a.part1.rar", {}, std::nullopt},
        {"lone second rar part",
         "a.part2.rar",
         {},
         VolumeSet{VolumeKind::rarNew, "a", {"a.part2.rar"}, "a.part2.rar", {"a.part1.rar"}}},
        {"parts keep their own letter case",
         "A.PART1.RAR",
         {"a.part2.rar", "A.Part4.Rar"},
         VolumeSet{
             VolumeKind::rarNew, "A", {"A.PART1.RAR", "a.part2.rar", "A.Part4.Rar"}, "A.PART1.RAR", {"A.part3.rar"}}},
        {"width of the opened name decides",
         "x.part2.rar",
         {"x.part01.rar"},
         VolumeSet{VolumeKind::rarNew, "x", {"x.part2.rar"}, "x.part2.rar", {"x.part1.rar"}}},
        {"last suffix decides",
         "x.part1.part2.rar",
         {"x.part1.part1.rar"},
         VolumeSet{VolumeKind::rarNew, "x.part1", {"x.part1.part1.rar", "x.part1.part2.rar"}, "x.part1.part1.rar", {}}},
        {"split zip opened at its last part",
         "x.zip",
         {"x.z01", "x.z02"},
         VolumeSet{VolumeKind::zipSplit, "x", {"x.z01", "x.z02", "x.zip"}, "x.z01", {}}},
        {"split zip opened at its last part in capitals",
         "X.ZIP",
         {"x.z01"},
         VolumeSet{VolumeKind::zipSplit, "x", {"x.z01", "X.ZIP"}, "x.z01", {}}},
        {"lone middle piece of a split zip",
         "x.z02",
         {},
         VolumeSet{VolumeKind::zipSplit, "x", {"x.z02"}, "x.z02", {"x.z01", "x.zip"}}},
        {"plain zip", "x.zip", {"y.z01"}, std::nullopt},
        {"old-style rar",
         "x.r00",
         {"x.rar", "x.r01"},
         VolumeSet{VolumeKind::rarOld, "x", {"x.rar", "x.r00", "x.r01"}, "x.rar", {}}},
        {"old-style rar with a gap",
         "x.r02",
         {"X.RAR"},
         VolumeSet{VolumeKind::rarOld, "x", {"X.RAR", "x.r02"}, "X.RAR", {"x.r00", "x.r01"}}},
        {"old-style rar without its .rar", "x.r01", {"x.r00"}, std::nullopt},
        {"the .rar of an old-style set", "x.rar", {"x.r00"}, std::nullopt},
        {"numbered 7z",
         "x.7z.001",
         {"x.7z.002"},
         VolumeSet{VolumeKind::sevenZip, "x.7z", {"x.7z.001", "x.7z.002"}, "x.7z.001", {}}},
        {"numbered zip",
         "x.zip.002",
         {"x.zip.001"},
         VolumeSet{VolumeKind::zipNumbered, "x.zip", {"x.zip.001", "x.zip.002"}, "x.zip.001", {}}},
        {"lone numbered 7z", "x.7z.001", {}, std::nullopt},
        {"lone plain piece",
         "movie.mkv.001",
         {},
         VolumeSet{VolumeKind::rawSplit, "movie.mkv", {"movie.mkv.001"}, "movie.mkv.001", {}}},
        {"plain pieces with the first missing",
         "movie.mkv.003",
         {"movie.mkv.002"},
         VolumeSet{VolumeKind::rawSplit,
                   "movie.mkv",
                   {"movie.mkv.002", "movie.mkv.003"},
                   "movie.mkv.002",
                   {"movie.mkv.001"}}},
        {"no scheme", "notes.txt", {"notes.001"}, std::nullopt},
        {"enormous rar part number beside real parts",
         "x.part1.rar",
         {"x.part2.rar", "x.part9223372036854775807.rar"},
         std::nullopt},
        {"enormous rar part number opened", "x.part9223372036854775807.rar", {"x.part1.rar"}, std::nullopt},
        {"enormous old-style number", "x.r00", {"x.rar", "x.r9223372036854775807"}, std::nullopt},
        {"enormous split zip number", "x.zip", {"x.z01", "x.z9223372036854775807"}, std::nullopt},
        {"part number beyond 64 bits", "x.part9223372036854775808.rar", {"x.part1.rar"}, std::nullopt},
    };
    // The last cases guard against listing an absurd number of missing names: 9223372036854775807
    // is the largest signed 64-bit value, and one sibling with that number makes detect reject the
    // whole set.
    for (const DetectCase &testCase : cases) {
        EXPECT_EQ(VolumeSet::detect(testCase.fileName, testCase.siblings), testCase.expected) << testCase.what;
    }
}

TEST(VolumeSetTest, DetectCapsThePartRange) {
    const std::int64_t cap = VolumeSet::maximumPartCount;
    // The number is written without padding, so it may have more digits than 001 and must still be
    // accepted as the same scheme.
    const std::string last = "x.7z." + std::to_string(cap);

    const auto atCap = VolumeSet::detect("x.7z.001", {last});
    // Stops the test here if there is no set, because the lines below dereference it.
    ASSERT_TRUE(atCap.has_value());
    EXPECT_EQ(atCap->parts, (std::vector<std::string>{"x.7z.001", last}));
    // Numbers 1 and cap are present, which leaves cap - 2 names between them.
    EXPECT_EQ(atCap->missing.size(), static_cast<std::size_t>(cap - 2));
    EXPECT_EQ(atCap->missing.front(), "x.7z.002");

    // One above the limit gives no set at all, not one shortened to the limit.
    EXPECT_FALSE(VolumeSet::detect("x.7z.001", {"x.7z." + std::to_string(cap + 1)}).has_value());
    // Old-style numbers start at 0, so the same highest number spans one part more.
    EXPECT_FALSE(VolumeSet::detect("x.r00", {"x.rar", "x.r" + std::to_string(cap)}).has_value());
}

TEST(VolumeSetTest, ArchiveNameAndVolumeLookFollowTheFirstMatchingScheme) {
    // The archive's usual suffix is restored in lower case: a.PART2.RAR and a.r00 both give a.rar,
    // and a.z03 gives a.zip. Numbered pieces just lose their number, so a.zip.001 gives a.zip and
    // a.001 gives a. Two digits, as in a.01, are too few, and a part number beyond 64 bits does
    // not count as a part.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a.part1.rar", "a.rar"},
        {"a.PART2.RAR", "a.rar"},
        {"a.r00", "a.rar"},
        {"a.z03", "a.zip"},
        {"a.7z.001", "a.7z"},
        {"a.zip.001", "a.zip"},
        {"a.001", "a"},
        {"a.zip", std::nullopt},
        {"a.rar", std::nullopt},
        {"a.01", std::nullopt},
        {"a.part9223372036854775808.rar", std::nullopt},
    };
    for (const auto &[name, archive] : cases) {
        EXPECT_EQ(VolumeSet::archiveName(name), archive) << name;
        // Both functions must agree: a name looks like a volume exactly when an archive name can
        // be derived from it.
        EXPECT_EQ(VolumeSet::looksLikeVolume(name), archive.has_value()) << name;
    }
}

TEST(VolumeSetTest, EveryPartOfASetNamedAfterItsArchiveOpensAsTheArchive) {
    // Any part number from 1 will do, not just the first, and a.7z.0001 shows that wider numbers
    // count. Refused are a.zip.000, pieces whose remaining name is no archive (a.001, a.mkv.002),
    // and a.z02, although archiveName gives a.zip for it.
    const std::pair<std::string, bool> cases[] = {
        {"a.7z.001", true},  {"a.ZIP.001", true},  {"a.part01.rar", true}, {"a.7z.0001", true},
        {"a.7z.002", true},  {"a.zip.014", true},  {"a.part3.rar", true},  {"a.zip.000", false},
        {"a.001", false},    {"a.mkv.002", false}, {"a.z02", false},       {"a.zip", true},        {"notes.txt", false},
    };
    for (const auto &[name, opens] : cases) {
        EXPECT_EQ(opensAsArchive(name), opens) << name;
    }
}

TEST(VolumeSetTest, IdIgnoresLetterCase) {
    const auto upper = VolumeSet::detect("My Archive.PART1.RAR", {"My Archive.PART2.RAR"});
    const auto lower = VolumeSet::detect("my archive.part1.rar", {"my archive.part2.rar"});
    ASSERT_TRUE(upper && lower);
    // The id joins the kind and the base name in lower case, so it stays the same however the
    // files are spelt.
    EXPECT_EQ(upper->id(), "rarnew:my archive");
    EXPECT_EQ(upper->id(), lower->id());
    // Equality still compares the spelling, so two sets with the same id can be unequal.
    EXPECT_NE(*upper, *lower);
    EXPECT_TRUE(upper->isComplete());
    EXPECT_EQ(upper->volumeCount(), 2U);
}

} // namespace
} // namespace kestro
