/*
 * Checks how ContextResolver::resolve turns a menu kind and a Finder selection into an archives
 * context, a files context or no context. The helpers build selection items from bare path strings
 * with the directory flag set by hand, and the tests pass them to resolve and compare the whole
 * result. The last test covers finderMenuKind, which turns a raw integer into a menu kind.
 */
#include "KestroCore/ContextResolver.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestro {
namespace {

FinderSelectionItem file(const std::string &path) {
    return {Url::fileUrl(path), false};
}

FinderSelectionItem folder(const std::string &path) {
    return {Url::fileUrl(path, true), true};
}

// The index in the name keeps the paths distinct, so a count of 3 gives a0.zip, a1.zip and a2.zip;
// a count of 0 gives an empty selection.
std::vector<FinderSelectionItem> archives(std::size_t count) {
    std::vector<FinderSelectionItem> items;
    for (std::size_t index = 0; index < count; ++index) {
        items.push_back(file("/home/ann/a" + std::to_string(index) + ".zip"));
    }
    return items;
}

TEST(ContextResolver, OnlyTheItemsMenuOfOneToTwoHundredItemsGetsAContext) {
    const auto one = archives(1);
    // The selection is a single archive, well within the size limit, so the refusal here comes
    // from the menu kind.
    for (const auto kind : {FinderMenuKind::contextualMenuForContainer, FinderMenuKind::contextualMenuForSidebar,
                            FinderMenuKind::toolbarItemMenu}) {
        EXPECT_EQ(ContextResolver::resolve(kind, one), std::nullopt) << static_cast<int>(kind);
    }
    EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::contextualMenuForItems, {}), std::nullopt);
    EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::contextualMenuForItems, archives(201)), std::nullopt);

    // 200 is the last size accepted and 201 the first refused.
    const auto most = archives(200);
    EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::contextualMenuForItems, most),
              (FinderContext{FinderContext::Kind::archives, most}));
}

TEST(ContextResolver, AnyFolderOrUnrecognisedFileMakesItAFilesContextInSelectionOrder) {
    struct Case {
        std::vector<FinderSelectionItem> selected;
        FinderContext::Kind kind;
    };
    const Case cases[] = {
        {{file("/d/a.zip"), file("/d/b.tar.gz"), file("/d/c.part1.rar")}, FinderContext::Kind::archives},
        {{file("/d/a.zip"), file("/d/b.zip"), file("/d/notes.txt")}, FinderContext::Kind::files},
        {{folder("/d/backup.zip")}, FinderContext::Kind::files}, // a folder named like an archive
        {{file("/d/README")}, FinderContext::Kind::files},
        // The first part of a set opens as its archive; the pieces of a split plain file are joined.
        {{file("/d/Holiday Photos.7z.001")}, FinderContext::Kind::archives},
        {{file("/d/b.ZIP.001"), file("/d/c.part01.rar")}, FinderContext::Kind::archives},
        {{file("/d/movie.mkv.001")}, FinderContext::Kind::files},
    };
    // Comparing the full context also proves that the items come back unchanged and in the order
    // given, not just that the kind is right.
    for (const auto &[selected, kind] : cases) {
        EXPECT_EQ(ContextResolver::resolve(FinderMenuKind::contextualMenuForItems, selected),
                  (FinderContext{kind, selected}))
            << selected.front().name();
    }
}

TEST(FinderMenuKind, RawValuesBeyondTheFourKindsNameNoKind) {
    // 0 and 3 are the ends of the accepted range, so 4 and -1 are the nearest values outside it
    // and must give nullopt instead of an out-of-range enum value.
    EXPECT_EQ(finderMenuKind(0), FinderMenuKind::contextualMenuForItems);
    EXPECT_EQ(finderMenuKind(3), FinderMenuKind::toolbarItemMenu);
    EXPECT_EQ(finderMenuKind(4), std::nullopt);
    EXPECT_EQ(finderMenuKind(-1), std::nullopt);
}

} // namespace
} // namespace kestro
