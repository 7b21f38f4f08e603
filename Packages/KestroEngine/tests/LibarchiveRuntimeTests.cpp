/*
 * Checks that the version text lacks the library's prefix while the detailed text starts with it,
 * and that applying the character locale leaves C.UTF-8 in force.
 */
#include <clocale>
#include <cstring>
#include <langinfo.h>

#include <gtest/gtest.h>

#include "KestroEngine/LibarchiveRuntime.h"

namespace kestro {

TEST(LibarchiveRuntime, VersionComesFromTheLinkedLibraryWithoutItsPrefix) {
    const std::string version = LibarchiveRuntime::versionString();
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(version.find("libarchive "), std::string::npos);
    EXPECT_EQ(LibarchiveRuntime::versionDetails().rfind("libarchive " + version, 0), 0u);
}

TEST(LibarchiveRuntime, CharacterLocaleIsAUtf8LocaleThatExists) {
    ASSERT_TRUE(LibarchiveRuntime::applyCharacterLocale());
    // A null locale only queries the current setting.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
}

} // namespace kestro
