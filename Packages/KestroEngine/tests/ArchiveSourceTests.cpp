#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroEngine/ArchiveSource.h"

namespace kestro {

TEST(ArchiveSource, VolumePartsAreListedInSetOrderWhicheverPartWasOpened) {
    const auto lister = [](const std::filesystem::path &folder) {
        EXPECT_EQ(folder, "/data/in");
        return std::vector<std::string>{"x.part3.rar", "other.zip", "x.part1.rar", "x.part2.rar"};
    };
    const auto source = ArchiveSource::forFile(Url::fileUrl("/data/in/x.part3.rar"), lister);
    ASSERT_TRUE(source.volumeSet);
    EXPECT_EQ(source.urls, (std::vector<Url>{Url::fileUrl("/data/in/x.part1.rar"), Url::fileUrl("/data/in/x.part2.rar"),
                                             Url::fileUrl("/data/in/x.part3.rar")}));
    EXPECT_EQ(source.fileName(), "x.part1.rar");
}

TEST(ArchiveSource, PlainFileOrEmptyListGivesOneFile) {
    const auto plain = ArchiveSource::forFile(Url::fileUrl("/data/in/a.zip"), [](auto &) {
        return std::vector<std::string>{"a.zip", "b.zip"};
    });
    EXPECT_EQ(plain.urls, std::vector<Url>{Url::fileUrl("/data/in/a.zip")});
    EXPECT_FALSE(plain.volumeSet);

    const ArchiveSource empty({}, std::nullopt);
    EXPECT_EQ(empty.urls, std::vector<Url>{Url::fileUrl("/dev/null")});
}

TEST(ArchiveSource, FormatComesFromContentAndFallsBackToTheName) {
    testing::ScratchFolder folder;
    folder.write("a.txt", "x");
    folder.run("zip -q misnamed.tar a.txt");
    EXPECT_EQ(ArchiveSource::forFile(Url::fileUrl((folder / "misnamed.tar").string())).detectFormat(),
              ArchiveFormat::zip);
    EXPECT_EQ(ArchiveSource::forFile(Url::fileUrl((folder / "absent.7z").string())).detectFormat(),
              ArchiveFormat::sevenZip);
}

} // namespace kestro
