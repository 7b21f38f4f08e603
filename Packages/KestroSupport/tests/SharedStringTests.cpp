/*
 * Checks that copies share one stored string while comparison goes by the text, also against plain
 * strings.
 */
#include <string>

#include <gtest/gtest.h>

#include "KestroSupport/SharedString.h"

namespace kestro {
namespace {

TEST(SharedString, CopiesShareOneStorageAndCompareByContent) {
    const SharedString name(std::string(4000, 'n'));
    const SharedString copy = name;
    // Equal addresses prove the sharing; comparing the text would accept a separate copy too.
    EXPECT_EQ(&copy.str(), &name.str());

    EXPECT_EQ(SharedString("a/b"), SharedString(std::string("a/b")));
    EXPECT_NE(SharedString("a/b"), SharedString("a/c"));
    EXPECT_EQ(SharedString("a/b"), "a/b");
    EXPECT_EQ(std::string("a/b"), SharedString("a/b"));
    EXPECT_EQ(SharedString(), "");
}

} // namespace
} // namespace kestro
