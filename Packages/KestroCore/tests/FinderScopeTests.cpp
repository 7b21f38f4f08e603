/*
 * Pins which directories the Finder integration watches: the root, plus the mounted file volumes
 * if wanted.
 */
#include "KestroCore/FinderScope.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(FinderScope, WatchesTheRootAndOptionallyEachMountedFileVolume) {
    // The listed root merges with the fixed one, "./sub/.." is resolved, and the smb volume is
    // left out.
    const std::vector<Url> volumes{Url::fileUrl("/", true), Url::fileUrl("/media/ann/STICK/./sub/..", true),
                                   *Url::parse("smb://server/share")};
    EXPECT_EQ(FinderScope::root().absoluteString(), "file:///");
    EXPECT_EQ(FinderScope::directories(volumes, false), std::set<Url>{FinderScope::root()});
    EXPECT_EQ(FinderScope::directories(volumes, true),
              (std::set<Url>{FinderScope::root(), Url::fileUrl("/media/ann/STICK", true)}));
}

} // namespace
} // namespace kestro
