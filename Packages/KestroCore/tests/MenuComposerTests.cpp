/*
 * Checks which entries the Finder menu offers for a selection, in what order, with which titles
 * and URLs. The small builders turn paths into selection items, a files or archives context and a
 * hiding configuration, and MenuComposer::compose turns context and configuration into a list of
 * items. The tests then reduce that list to its actions or titles and compare it as a whole
 * vector, so a missing, extra or misplaced entry fails. Expected titles are looked up through L10n
 * with the same keys, which pins the key and its argument rather than the wording.
 */
#include "KestroCore/MenuComposer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/L10n.h"

namespace kestro {
namespace {

using enum FinderAction;

FinderSelectionItem file(const std::string &path) {
    return {Url::fileUrl(path), false};
}

// Passes true twice, so the URL and the item's own flag agree that this is a folder.
FinderSelectionItem folder(const std::string &path) {
    return {Url::fileUrl(path, true), true};
}

FinderContext filesContext(std::vector<FinderSelectionItem> items) {
    return {FinderContext::Kind::files, std::move(items)};
}

FinderContext archivesContext(std::vector<FinderSelectionItem> items) {
    return {FinderContext::Kind::archives, std::move(items)};
}

FinderMenuConfig hiding(std::vector<std::string> hiddenActions) {
    FinderMenuConfig config;
    config.hiddenActions = std::move(hiddenActions);
    return config;
}

const FinderMenuConfig nothingHidden;
// A new optional action that applies to the selections in
// HidingEveryOptionalActionLeavesTheFixedItems has to be added here too, or it turns up among the
// fixed items and fails that test.
const FinderMenuConfig everythingOptionalHidden =
    hiding({"file.encryptCompress", "file.splitVolumes", "file.advancedCompress", "file.batchCompress", "file.split",
            "file.join", "archive.batchExtract"});

std::vector<FinderAction> actions(const std::vector<FinderMenuItem> &items) {
    std::vector<FinderAction> result;
    for (const auto &item : items) {
        result.push_back(item.action);
    }
    return result;
}

std::vector<std::string> titles(const std::vector<FinderMenuItem> &items) {
    std::vector<std::string> result;
    for (const auto &item : items) {
        result.push_back(item.title);
    }
    return result;
}

// Two of the three files are archives, yet the context kind is files, so the compress menu is
// expected and no extract action appears.
TEST(MenuComposer, SeveralFilesGetTheCompressMenuActingOnEveryFile) {
    const auto context =
        filesContext({file("/home/ann/Trip/a.zip"), file("/home/ann/Trip/b.rar"), file("/home/ann/Trip/notes.txt")});
    const auto menu = MenuComposer::compose(context, nothingHidden);

    EXPECT_EQ(actions(menu), (std::vector{compressZip, compress7z, compressTo, encryptCompress, splitVolumes,
                                          advancedCompress, batchCompress, openSettings}));
    // With several items the archive is named after the folder that holds them:
    // /home/ann/Trip/a.zip and its neighbours give "Trip".
    EXPECT_EQ(menu[0].title, L10n::format("term.compressToZip", {std::string("Trip")}));
    EXPECT_EQ(menu[1].title, L10n::format("term.compressTo7z", {std::string("Trip")}));
    EXPECT_EQ(menu[2].title, L10n::string("term.compressTo"));
    const std::vector<Url> urls{context.items[0].url, context.items[1].url, context.items[2].url};
    // Stops before the last entry, openSettings, which carries no URLs. Writing index + 1 avoids
    // subtracting from an unsigned size, which would wrap on an empty menu.
    for (std::size_t index = 0; index + 1 < menu.size(); ++index) {
        EXPECT_EQ(menu[index].urls, urls) << index;
    }
    EXPECT_EQ(menu.back().title, L10n::string("term.openSettings"));
    EXPECT_TRUE(menu.back().urls.empty());
}

TEST(MenuComposer, ASingleFileIsOfferedForJoiningOrSplittingNeverBoth) {
    struct Case {
        FinderSelectionItem item;
        FinderMenuConfig config;
        std::vector<FinderAction> tail; // what follows the three compress items and the three optional ones
    };
    // A three-digit ending such as .001 selects joining, while .0001 counts as an ordinary file
    // and gets splitting. A folder gets neither, even when it is named set.001. Hiding file.join
    // for a .001 file does not bring splitting back in its place.
    const Case cases[] = {
        {file("/d/movie.mkv"), nothingHidden, {splitFile, openSettings}},
        {file("/d/movie.mkv.001"), nothingHidden, {joinFiles, openSettings}},
        {file("/d/movie.mkv.001"), hiding({"file.join"}), {openSettings}},
        {file("/d/movie.mkv"), hiding({"file.split", "file.join"}), {openSettings}},
        {file("/d/movie.MKV.0001"), nothingHidden, {splitFile, openSettings}},
        {folder("/d/set.001"), nothingHidden, {openSettings}},
    };
    for (const auto &[item, config, tail] : cases) {
        // batchCompress is missing from this common start because each case selects one item.
        std::vector expected{compressZip, compress7z, compressTo, encryptCompress, splitVolumes, advancedCompress};
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(actions(MenuComposer::compose(filesContext({item}), config)), expected) << item.name();
    }
}

TEST(MenuComposer, ASingleItemNamesTheNewArchive) {
    // A file loses just its last extension, so report.final.pdf becomes report.final. A folder
    // keeps its full name, so v1.2 is not cut at the dot.
    EXPECT_EQ(MenuComposer::compose(filesContext({file("/d/report.final.pdf")}), nothingHidden)[0].title,
              L10n::format("term.compressToZip", {std::string("report.final")}));
    EXPECT_EQ(MenuComposer::compose(filesContext({folder("/d/v1.2")}), nothingHidden)[1].title,
              L10n::format("term.compressTo7z", {std::string("v1.2")}));
}

TEST(MenuComposer, HidingEveryOptionalActionLeavesTheFixedItems) {
    const auto files = filesContext({file("/d/a.txt"), file("/d/b.txt")});
    EXPECT_EQ(actions(MenuComposer::compose(files, everythingOptionalHidden)),
              (std::vector{compressZip, compress7z, compressTo, openSettings}));
    const auto archives = archivesContext({file("/d/a.zip"), file("/d/b.zip")});
    EXPECT_EQ(actions(MenuComposer::compose(archives, everythingOptionalHidden)),
              (std::vector{openInKestro, extractHere, extractToFolder, extractFiles, testArchive, openSettings}));
    // Texts that name no action hide nothing.
    EXPECT_EQ(MenuComposer::compose(files, hiding({"file.retired", "batchCompress"})),
              MenuComposer::compose(files, nothingHidden));
}

TEST(MenuComposer, OneVolumeArchiveIsMarkedAndSeveralExtractEach) {
    // The suffix expected on each entry that acts on the volume; openSettings stays without it.
    const std::string mark = " \u00B7 " + L10n::string("term.volume");
    const auto single = MenuComposer::compose(archivesContext({file("/d/a.part1.rar")}), nothingHidden);
    EXPECT_EQ(titles(single), (std::vector<std::string>{
                                  L10n::string("term.openInKestro") + mark,
                                  L10n::string("term.extractHere") + mark,
                                  L10n::format("term.extractToFolder", {std::string("a")}) + mark,
                                  L10n::string("term.extractFiles") + mark,
                                  L10n::string("term.testArchive") + mark,
                                  L10n::string("term.openSettings"),
                              }));

    // Both parts of .tar.gz are dropped for the folder name, and an archive that is not a volume
    // gets no mark.
    const auto plain = MenuComposer::compose(archivesContext({file("/d/photos.tar.gz")}), nothingHidden);
    EXPECT_EQ(plain[0].title, L10n::string("term.openInKestro"));
    EXPECT_EQ(plain[2].title, L10n::format("term.extractToFolder", {std::string("photos")}));

    // Both files are volumes, but with two selected the mark disappears, the folder entry speaks
    // of each archive instead of naming one, and batchExtract joins the menu.
    const auto several =
        MenuComposer::compose(archivesContext({file("/d/a.part1.rar"), file("/d/b.part1.rar")}), nothingHidden);
    EXPECT_EQ(actions(several), (std::vector{openInKestro, extractHere, extractToFolder, extractFiles, testArchive,
                                             batchExtract, openSettings}));
    EXPECT_EQ(several[0].title, L10n::string("term.openInKestro"));
    EXPECT_EQ(several[2].title, L10n::string("term.extractToEach"));
}

} // namespace
} // namespace kestro
