/*
 * Checks how the folder variable switches the snapshot mode on: set but empty still counts as a
 * request, and absent means that nothing runs. Each test holds a FolderVariable for its whole
 * body, since the change applies to the entire process.
 */
#include <QCoreApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "App/Snapshots/DebugSnapshots.h"
#include "EnvironmentHarness.h"
#include "Services/Stores/PasswordVaultStore.h"

namespace kestro {
namespace {

// Sets or removes the folder variable for one test and puts back what was there.
class FolderVariable {
public:
    explicit FolderVariable(const std::optional<QByteArray> &value) {
        if (previous_) {
            qunsetenv(name);
        }
        if (value) {
            qputenv(name, *value);
        }
    }
    ~FolderVariable() {
        if (previous_) {
            qputenv(name, *previous_);
        } else {
            qunsetenv(name);
        }
    }
    // A copy would put the old value back a second time.
    FolderVariable(const FolderVariable &) = delete;
    FolderVariable &operator=(const FolderVariable &) = delete;

private:
    static constexpr const char *name = "KESTRO_SNAPSHOT_DIR";
    // This initialiser runs before the constructor's body, so the old value is saved before it is
    // unset. A variable that was set but empty is kept as an empty array, not as nullopt, and so
    // comes back as set.
    std::optional<QByteArray> previous_ = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
};

TEST(DebugSnapshots, AnEmptyFolderVariableStillAsksForTheMode) {
    const FolderVariable empty(QByteArray{});
    EXPECT_TRUE(DebugSnapshots::isRequested());
}

TEST(DebugSnapshots, WithoutTheFolderVariableNothingRuns) {
    const FolderVariable absent(std::nullopt);
    testing::EnvironmentHarness harness;
    const auto environment = harness.make(AppEnvironment::Mode::snapshot);

    EXPECT_FALSE(DebugSnapshots::isRequested());
    EXPECT_FALSE(DebugSnapshots::runIfRequested(*environment));
    // Gives work that was merely queued its chance to run before the vault is checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(environment->vault().entries().empty());
}

} // namespace
} // namespace kestro
