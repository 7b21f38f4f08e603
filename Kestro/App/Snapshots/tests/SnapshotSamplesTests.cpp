/*
 * Checks the sample data that fills the pictures. Seeding an empty vault or task history must give
 * known entries, while a store that already holds one must stay as it was. Each test builds its
 * store over a test container, seeds it with a given time and reads it back through the store's
 * own accessors. The last test decodes the sample app list, which needs no store.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "App/Snapshots/DebugSnapshots.h"
#include "App/Snapshots/SnapshotSamples.h"
#include "Features/Settings/FeaturedAppsLoader.h"
#include "KestroCore/ArchiveError.h"
#include "KestroSupport/InMemoryCredentialStore.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/TaskHistoryStore.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

TEST(SnapshotSamples, AnEmptyVaultGetsOneUsedAndOneUnusedPassword) {
    testing::StoreEnvironment environment;
    InMemoryCredentialStore credentials;
    PasswordVaultStore vault(environment.container, environment.publisher, credentials);
    // Kept in a variable, so that the last-used time can be compared exactly.
    const Date now = kestro::now();

    SnapshotSamples::seedVault(vault, now);

    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(vault.entries().size(), 2u);
    EXPECT_EQ(vault.entries()[0].note, "photos-2024.zip");
    EXPECT_EQ(vault.entries()[0].lastUsedAt, now);
    EXPECT_EQ(vault.entries()[1].note, "backup.7z");
    EXPECT_FALSE(vault.entries()[1].lastUsedAt);
    // Passwords are not read from the entries: the vault looks each one up by id in an awaited
    // call.
    const auto first = QCoro::waitFor(vault.password(vault.entries()[0].id));
    const auto second = QCoro::waitFor(vault.password(vault.entries()[1].id));
    ASSERT_TRUE(first && second);
    // Only the lengths and the difference are checked, so the passwords themselves are not fixed
    // by this test.
    EXPECT_EQ(first->size(), 10u);
    EXPECT_EQ(second->size(), 10u);
    EXPECT_NE(*first, *second);
}

TEST(SnapshotSamples, AVaultWithAnEntryKeepsExactlyThatEntry) {
    testing::StoreEnvironment environment;
    InMemoryCredentialStore credentials;
    PasswordVaultStore vault(environment.container, environment.publisher, credentials);
    ASSERT_TRUE(vault.add("already-there", "mine.zip"));
    // auto makes a copy here. A reference would compare the list with itself after seeding and
    // always pass.
    const auto before = vault.entries();

    SnapshotSamples::seedVault(vault, kestro::now());

    EXPECT_EQ(vault.entries(), before);
}

TEST(SnapshotSamples, AnEmptyHistoryGetsFourRecordsInTheirStates) {
    testing::StoreEnvironment environment;
    TaskHistoryStore tasks(environment.container, environment.publisher);

    SnapshotSamples::seedTasks(tasks, kestro::now());

    const auto &records = tasks.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, "photos-2024.zip");
    EXPECT_EQ(records[0].state, TaskState::running());
    // 45 MiB of 210 MiB, so the running task stands at about 21 percent.
    EXPECT_EQ(records[0].processedBytes, 47'185'920);
    EXPECT_EQ(records[0].totalBytes, 220'200'960);
    // Progress is held apart from the record, keyed by its id, so the key is checked before the
    // lookup.
    ASSERT_TRUE(tasks.live().contains(records[0].id));
    EXPECT_EQ(tasks.live().at(records[0].id).progress.currentEntryName, "IMG_0342.HEIC");

    EXPECT_EQ(records[1].kind, TaskKind::create);
    EXPECT_EQ(records[1].state, TaskState::queued());
    // Exactly 1 GiB.
    EXPECT_EQ(records[1].totalBytes, 1'073'741'824);

    EXPECT_EQ(records[2].kind, TaskKind::test);
    EXPECT_EQ(records[2].state, TaskState::finished());

    EXPECT_EQ(records[3].name, "movie.part1.rar");
    // The expected reason is built from the same error, so new wording does not break the test.
    // The next check rules out that both are empty.
    EXPECT_EQ(records[3].state, TaskState::failed(ArchiveError::missingVolume({"movie.part3.rar"}).errorDescription()));
    EXPECT_FALSE(records[3].state.reason().empty());
}

TEST(SnapshotSamples, AHistoryWithARecordIsLeftAlone) {
    testing::StoreEnvironment environment;
    TaskHistoryStore tasks(environment.container, environment.publisher);
    // One record is enough to stop the seeding, even one that is only queued.
    tasks.add(
        TaskRecord{.id = Uuid::random(), .name = "own.zip", .state = TaskState::queued(), .createdAt = kestro::now()});
    const auto before = tasks.records();

    SnapshotSamples::seedTasks(tasks, kestro::now());

    EXPECT_EQ(tasks.records(), before);
}

TEST(SnapshotSamples, TheSampleAppListLoadsWithTheSecondAppInstalled) {
    const auto loader = DebugSnapshots::sampleFeaturedApps();

    const auto state = QCoro::waitFor(FeaturedAppsLoader::decode(loader->fetch(), loader->installed()));

    ASSERT_EQ(state.kind, FeaturedAppsLoader::State::Kind::loaded);
    ASSERT_EQ(state.entries.size(), 2u);
    // The two apps are opposites, so both forms of a row appear: the first has a download address
    // and badges but is not installed, the second is installed and has neither.
    const auto &first = state.entries[0];
    EXPECT_EQ(first.app.stars, 5);
    EXPECT_FALSE(first.app.downloadURLString.empty());
    EXPECT_EQ(first.app.badgeEn.size(), 3u);
    EXPECT_FALSE(first.installedPath);
    const auto &second = state.entries[1];
    EXPECT_EQ(second.app.stars, 4);
    EXPECT_TRUE(second.app.downloadURLString.empty());
    EXPECT_TRUE(second.app.badgeEn.empty());
    EXPECT_TRUE(second.installedPath);
}

} // namespace
} // namespace kestro
