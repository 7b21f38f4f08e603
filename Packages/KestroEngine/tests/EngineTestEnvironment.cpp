#include <gtest/gtest.h>

#include <cstdlib>

#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroEngine/SevenZipLauncher.h"
#include "EngineTestPaths.h"

namespace {

// Sets the character locale as each program's main does, before any test starts a thread, and points the engine
// at the archive worker and the 7-Zip tool's launcher of this build tree.
class EngineTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(kestro::LibarchiveRuntime::applyCharacterLocale());
        ASSERT_EQ(::setenv(std::string(kestro::ArchiveWorkerSettings::overrideEnvironmentKey).c_str(),
                           kestro::testing::archiveWorkerPath(), 1),
                  0);
        ASSERT_EQ(::setenv(std::string(kestro::SevenZipLauncher::overrideEnvironmentKey).c_str(),
                           kestro::testing::sevenZipLauncherPath(), 1),
                  0);
    }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment);

} // namespace
