#include <gtest/gtest.h>

#include "KestroEngine/LibarchiveRuntime.h"

namespace {

// Sets the character locale as each program's main does, before any test starts a thread.
class EngineTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(kestro::LibarchiveRuntime::applyCharacterLocale()); }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment);

} // namespace
