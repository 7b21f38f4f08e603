/*
 * Pins the names the Finder menu offers, both for the folder an archive is extracted to and for a
 * new archive made from the chosen inputs.
 */
#include "FinderMenuNames.h"

#include <gtest/gtest.h>

namespace kestro::finder_menu_names {
namespace {

TEST(FinderMenuNames, ExtractedFolderDropsVolumeSuffixAndFormatExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"archive.zip", "archive"},  {"Archive.ZIP", "Archive"}, {"photos.tar.gz", "photos"},
        {"a.part1.rar", "a"},        {"a.part2.rar", "a"},       {"a.7z.001", "a"},
        {"x.z01", "x"},              {"movie.mkv.001", "movie"}, {"README", "README"},
    };
    for (const auto &[name, folder] : cases) {
        EXPECT_EQ(extractedFolderName(name), folder) << name;
    }
}

TEST(FinderMenuNames, NewArchiveIsNamedAfterItsInputs) {
    struct Case {
        std::vector<Url> inputs;
        bool singleInputIsDirectory;
        std::string_view expected;
    };
    // One file gives its name without the last extension, and a leading dot does not start an
    // extension. Several inputs take the name of the first one's parent folder, even if the others
    // lie elsewhere. No inputs, or a parent that is the nameless root, give "Archive". Surrounding
    // spaces go after the extension: " trip .txt" becomes " trip " and then "trip".
    const Case cases[] = {
        {{}, false, "Archive"},
        {{Url::fileUrl("/d/report.final.pdf")}, false, "report.final"},
        {{Url::fileUrl("/d/.profile")}, false, ".profile"},
        {{Url::fileUrl("/d/v1.2", true)}, true, "v1.2"}, // a folder keeps its dots
        {{Url::fileUrl("/home/ann/Photos/a.jpg"), Url::fileUrl("/elsewhere/b.jpg")}, false, "Photos"},
        {{Url::fileUrl("/a.jpg"), Url::fileUrl("/b.jpg")}, false, "Archive"},
        {{Url::fileUrl("/d/ trip .txt")}, false, "trip"},
    };
    for (const auto &[inputs, isDirectory, expected] : cases) {
        EXPECT_EQ(newArchiveBaseName(inputs, isDirectory), expected) << expected;
    }
}

} // namespace
} // namespace kestro::finder_menu_names
