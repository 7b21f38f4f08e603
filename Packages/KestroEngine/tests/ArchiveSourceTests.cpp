/*
 * Checks how one opened path becomes the ordered files of an archive, and how that archive's
 * format is found. The volume tests hand in a lister that returns fixed names, so nothing under
 * /data/in has to exist. The format test needs real bytes to examine and so writes a scratch
 * folder.
 */
#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroEngine/ArchiveSource.h"

namespace kestro {

TEST(ArchiveSource, VolumePartsAreListedInSetOrderWhicheverPartWasOpened) {
    const auto lister = [](const std::filesystem::path &folder) {
        EXPECT_EQ(folder, "/data/in");
        // Neither sorted nor free of strangers, so the expected order cannot come from merely
        // passing the listing on.
        return std::vector<std::string>{"x.part3.rar", "other.zip", "x.part1.rar", "x.part2.rar"};
    };
    const auto source = ArchiveSource::forFile(Url::fileUrl("/data/in/x.part3.rar"), lister);
    ASSERT_TRUE(source.volumeSet);
    EXPECT_EQ(source.urls, (std::vector<Url>{Url::fileUrl("/data/in/x.part1.rar"), Url::fileUrl("/data/in/x.part2.rar"),
                                             Url::fileUrl("/data/in/x.part3.rar")}));
    // The set is named after its first part, not after part 3, which was opened.
    EXPECT_EQ(source.fileName(), "x.part1.rar");
}

TEST(ArchiveSource, APartOfASetNamedAfterItsArchiveStandsForTheSetThroughItsFirstPresentPart) {
    struct Case {
        const char *opened;
        std::vector<std::string> folder;
        const char *expected;
    };
    for (const Case &entry : {
             Case{"x.7z.002", {"x.7z.001", "x.7z.002", "x.7z.003"}, "x.7z.001"},
             Case{"x.7z.003", {"x.7z.002", "x.7z.003"}, "x.7z.002"},
             Case{"x.zip.002", {"x.zip.001", "x.zip.002"}, "x.zip.001"},
             Case{"x.part3.rar", {"x.part1.rar", "x.part2.rar", "x.part3.rar"}, "x.part1.rar"},
             Case{"x.7z.002", {"x.7z.002"}, "x.7z.002"},
             Case{"x.zip", {"x.z01", "x.zip"}, "x.zip"},
             Case{"x.rar", {"x.rar", "x.r00"}, "x.rar"},
             Case{"x.r01", {"x.rar", "x.r00", "x.r01"}, "x.rar"},
             Case{"notes.002", {"notes.001", "notes.002"}, "notes.002"},
         }) {
        SCOPED_TRACE(entry.opened);
        const auto lister = [&](const std::filesystem::path &) { return entry.folder; };
        EXPECT_EQ(ArchiveSource::archiveFileFor(Url::fileUrl(std::string("/data/in/") + entry.opened), lister),
                  Url::fileUrl(std::string("/data/in/") + entry.expected));
    }
}

TEST(ArchiveSource, PlainFileOrEmptyListGivesOneFile) {
    const auto plain = ArchiveSource::forFile(Url::fileUrl("/data/in/a.zip"), [](auto &) {
        return std::vector<std::string>{"a.zip", "b.zip"};
    });
    EXPECT_EQ(plain.urls, std::vector<Url>{Url::fileUrl("/data/in/a.zip")});
    EXPECT_FALSE(plain.volumeSet);

    // Even without files, urls keeps one element, so code that takes the first one has something
    // to take.
    const ArchiveSource empty({}, std::nullopt);
    EXPECT_EQ(empty.urls, std::vector<Url>{Url::fileUrl("/dev/null")});
}

TEST(ArchiveSource, FormatComesFromContentAndFallsBackToTheName) {
    testing::ScratchFolder folder;
    folder.write("a.txt", "x");
    // zip appends its own extension only to a name without one, so the file stays misnamed.tar.
    folder.run("zip -q misnamed.tar a.txt");
    EXPECT_EQ(ArchiveSource::forFile(Url::fileUrl((folder / "misnamed.tar").string())).detectFormat(),
              ArchiveFormat::zip);
    // This file is never written, which leaves only its name to decide.
    EXPECT_EQ(ArchiveSource::forFile(Url::fileUrl((folder / "absent.7z").string())).detectFormat(),
              ArchiveFormat::sevenZip);
}

} // namespace kestro
