/*
 * Drives SandboxFileAccess through a fixture whose bookmarks, explanation and folder panel are
 * plain callbacks over its own fields, so no real confinement or window is needed. A test sets the
 * fields, requests a path, then reads back what was started, stopped, asked and stored. The grants
 * live in a real FolderAccessStore that writes folder-access.json in a test environment, and the
 * later tests check that file directly.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FileAccessTestSupport.h"
#include "KestroCore/ArchiveError.h"
#include "KestroSupport/Log.h"
#include "Services/FileAccess/SandboxFileAccess.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

using testing::RefusingFileManager;
using testing::StoreEnvironment;

// A sandbox in which nothing is reachable without a grant; bookmarks are "bm:" plus the folder's path.
struct Sandbox {
    StoreEnvironment environment;
    QTemporaryDir disk;
    std::string root = disk.path().toStdString();
    RefusingFileManager fileManager;
    // Has to come after the environment it is built from and before the broker that refers to it,
    // because members are constructed in the order they are declared.
    FolderAccessStore store{environment.container, environment.publisher};

    // What each bookmark resolves to. A bookmark that is missing here fails to resolve, which is
    // how a test breaks a grant.
    std::map<QByteArray, SandboxFileAccess::ResolvedBookmark> resolvable;
    bool makeFails = false;
    bool startSucceeds = true;
    // Holds every attempt to start, including those that were refused.
    std::vector<std::string> started;
    std::vector<std::string> stopped;

    bool agrees = true;
    std::optional<std::string> chosen;
    int explained = 0;
    int panelsShown = 0;

    // Comes last because it refers to the store and the file manager, which must outlive it. Its
    // callbacks capture `this` and read the fields when they are called, so a test may still
    // change the fields after construction, but the sandbox must stay at its address.
    SandboxFileAccess broker{store, bookmarks(), fileManager, explain(), panel()};

    Sandbox() {
        // With every permission test failing, a request can succeed only through a grant.
        fileManager.refusesEverything = true;
        // Both folders really exist, so the nearest existing ancestor of a path such as
        // Docs/new/a.zip is Docs.
        std::filesystem::create_directories(root + "/Docs/Sub");
    }

    static QByteArray bookmarkFor(const std::string &path) { return QByteArray::fromStdString("bm:" + path); }

    SandboxFileAccess::Bookmarks bookmarks() {
        return {
            .make =
                [this](const Url &folder) {
                    if (makeFails) {
                        // The broker is promised a std::system_error on failure. This one carries
                        // POSIX code 1, which the log text expected in RefusalsStoreNothing shows
                        // as posix#1.
                        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
                    }
                    return bookmarkFor(folder.path());
                },
            .resolve =
                [this](const QByteArray &bookmark) {
                    const auto found = resolvable.find(bookmark);
                    if (found == resolvable.end()) {
                        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
                    }
                    return found->second;
                },
            .start =
                [this](const Url &url) {
                    // Recorded before the answer is given, so a refused start is visible too.
                    started.push_back(url.path());
                    return startSucceeds;
                },
            .stop = [this](const Url &url) { stopped.push_back(url.path()); },
        };
    }
    SandboxFileAccess::Explain explain() {
        // The coroutine reads `this` from the lambda object and not from its own frame, so the
        // lambda has to outlive the task it starts.
        return [this](Url, QWidget *) -> QCoro::Task<bool> {
            ++explained;
            co_return agrees;
        };
    }
    SandboxFileAccess::Panel panel() {
        return [this](Url, QWidget *) -> QCoro::Task<std::optional<Url>> {
            ++panelsShown;
            // An unset `chosen` plays the user cancelling the panel.
            co_return chosen ? std::optional(Url::fileUrl(*chosen, true)) : std::nullopt;
        };
    }

    // Grants the folder with a bookmark that resolves to `resolvesTo` (the folder itself by default).
    void grant(const std::string &folder, std::optional<std::string> resolvesTo = {}, bool stale = false) {
        // Goes straight to the store, without the explanation or the panel, so their counters stay
        // at zero.
        store.add(Url::fileUrl(folder, true), bookmarkFor(folder));
        resolvable.insert_or_assign(bookmarkFor(folder), SandboxFileAccess::ResolvedBookmark{
                                                             Url::fileUrl(resolvesTo.value_or(folder), true), stale});
    }

    testing::AccessOutcome request(const std::string &path) {
        return testing::waitForAccess(broker.ensure(FileAccessNeed::read, Url::fileUrl(path), nullptr));
    }
    // Turns a refusal into a null token, for tests that don't look at the error.
    std::shared_ptr<FileAccessToken> ensure(const std::string &path) {
        auto outcome = request(path);
        return std::holds_alternative<std::shared_ptr<FileAccessToken>>(outcome)
                   ? std::get<std::shared_ptr<FileAccessToken>>(outcome)
                   : nullptr;
    }
    std::vector<std::string> grantedPaths() const {
        std::vector<std::string> paths;
        for (const auto &folder : store.folders()) {
            paths.push_back(folder.path);
        }
        return paths;
    }
};

TEST(SandboxFileAccess, ReachablePathNeedsNoGrant) {
    Sandbox sandbox;
    sandbox.fileManager.refusesEverything = false;

    ASSERT_TRUE(sandbox.ensure(sandbox.root + "/Docs/a.zip"));

    EXPECT_TRUE(sandbox.broker.isSandboxed());
    EXPECT_EQ(sandbox.explained, 0);
    EXPECT_TRUE(sandbox.started.empty());
    // Neither building the store nor a request that needs no grant may write the file.
    EXPECT_FALSE(std::filesystem::exists(sandbox.environment.configPath("folder-access.json")));
}

TEST(SandboxFileAccess, DeepestGrantOpensThePathAndItsTokenStopsTheSameUrl) {
    Sandbox sandbox;
    sandbox.grant(sandbox.root + "/Docs");
    sandbox.grant(sandbox.root + "/Docs/Sub");

    // Both grants cover this path, and the shallower one was added first, so the choice can't rest
    // on the order of adding. The folder `missing` does not exist, which must not matter to a
    // grant that covers it.
    const auto token = sandbox.ensure(sandbox.root + "/Docs/Sub/missing/a.zip");
    ASSERT_TRUE(token);
    EXPECT_EQ(sandbox.started, std::vector<std::string>{sandbox.root + "/Docs/Sub"});
    EXPECT_TRUE(sandbox.stopped.empty());
    token->stopAccess();

    // The stop has to name the folder that was started, not the requested file.
    EXPECT_EQ(sandbox.stopped, sandbox.started);
    EXPECT_EQ(sandbox.explained, 0);
}

TEST(SandboxFileAccess, StaleBookmarkIsRenewedUnderTheSameId) {
    Sandbox sandbox;
    // The bookmark made for Docs now leads to Docs/Sub and is stale, as if the folder had moved.
    sandbox.grant(sandbox.root + "/Docs", sandbox.root + "/Docs/Sub", true);
    const auto id = sandbox.store.folders()[0].id;

    sandbox.ensure(sandbox.root + "/Docs/Sub/a.zip");

    ASSERT_EQ(sandbox.store.folders().size(), 1U);
    EXPECT_EQ(sandbox.store.folders()[0].id, id);
    EXPECT_EQ(sandbox.store.folders()[0].path, sandbox.root + "/Docs/Sub");
    // The record follows the folder: path and bookmark are both replaced while the id stays, so
    // whoever holds the id can still revoke the grant.
    EXPECT_EQ(sandbox.store.folders()[0].bookmark, Sandbox::bookmarkFor(sandbox.root + "/Docs/Sub"));

    sandbox.makeFails = true;
    // The renewed bookmark is not known to `resolvable` yet, since only grant() enters bookmarks
    // there. Without this entry it would fail to resolve, and the test would meet a broken grant
    // instead of a stale one.
    sandbox.resolvable.insert_or_assign(Sandbox::bookmarkFor(sandbox.root + "/Docs/Sub"),
                                        SandboxFileAccess::ResolvedBookmark{Url::fileUrl(sandbox.root), true});
    ASSERT_TRUE(sandbox.ensure(sandbox.root + "/Docs/Sub/a.zip")) << "a bookmark that cannot be renewed still works";
    // The bookmark now leads to the root, but as no new one could be made, the record keeps its
    // old path along with its old bookmark.
    EXPECT_EQ(sandbox.store.folders()[0].path, sandbox.root + "/Docs/Sub");
}

// A grant can break in two places, when its bookmark is resolved and when access is started. Both
// must end the same way, with the record dropped and the user asked once.
TEST(SandboxFileAccess, BrokenGrantIsForgottenAndTheUserAskedAgain) {
    for (const bool resolves : {false, true}) {
        SCOPED_TRACE(resolves ? "start refused" : "bookmark does not resolve");
        Sandbox sandbox;
        sandbox.grant(sandbox.root + "/Docs");
        const auto oldId = sandbox.store.folders()[0].id;
        if (!resolves) {
            // The bookmark made for the newly picked folder is not in the map either, so access to
            // that folder can't depend on resolving it.
            sandbox.resolvable.clear();
        }
        // In the second round start is refused for the whole request, also for the folder just
        // picked, and the request must still yield a token.
        sandbox.startSucceeds = resolves ? false : true;
        sandbox.chosen = sandbox.root + "/Docs";

        ASSERT_TRUE(sandbox.ensure(sandbox.root + "/Docs/a.zip"));

        EXPECT_EQ(sandbox.explained, 1);
        EXPECT_EQ(sandbox.panelsShown, 1);
        ASSERT_EQ(sandbox.store.folders().size(), 1U);
        // A new id shows that the old record was removed and not renewed in place.
        EXPECT_NE(sandbox.store.folders()[0].id, oldId);
        EXPECT_EQ(sandbox.started.back(), sandbox.root + "/Docs");
    }
}

TEST(SandboxFileAccess, RefusalsStoreNothing) {
    struct Case {
        const char *name;
        bool agrees;
        std::optional<std::string> chosen; // below the root
        bool makeFails;
        int panelsShown;
        const char *logged;
    };
    // The target is Docs/new/a.zip, whose nearest existing ancestor is Docs. Picking Docs/Sub
    // therefore grants something that does not reach the target. A refusal by the user logs
    // nothing, while an unsuitable folder or a failed bookmark leaves a message.
    const std::vector<Case> cases{
        {"explanation declined", false, "", false, 0, nullptr},
        {"panel cancelled", true, std::nullopt, false, 1, nullptr},
        {"folder below the existing ancestor", true, "/Docs/Sub", false, 1,
         "Folder panel returned a folder that does not cover the target"},
        {"bookmark cannot be made", true, "/Docs", true, 1, "Bookmark creation failed: POSIXError posix#1"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Sandbox sandbox;
        sandbox.agrees = testCase.agrees;
        if (testCase.chosen) {
            sandbox.chosen = sandbox.root + *testCase.chosen;
        }
        sandbox.makeFails = testCase.makeFails;
        // Starts after the fixture is built, so the check for an empty log concerns the request
        // alone.
        ScopedLogCapture log;

        const auto path = sandbox.root + "/Docs/new/a.zip";
        // The refusal names the requested file, not the ancestor the user was asked about.
        EXPECT_EQ(sandbox.request(path), testing::AccessOutcome{ArchiveError::permissionDenied(path)});

        EXPECT_EQ(sandbox.panelsShown, testCase.panelsShown);
        EXPECT_TRUE(sandbox.store.folders().empty());
        EXPECT_TRUE(sandbox.started.empty());
        if (testCase.logged) {
            EXPECT_TRUE(log.sink().contains(testCase.logged));
        } else {
            EXPECT_TRUE(log.sink().records().empty());
        }
    }
}

TEST(SandboxFileAccess, RefusesAPathThatIsNotAbsoluteWithoutAsking) {
    Sandbox sandbox;
    const auto url = Url::parse("file:relative/a.zip");
    ASSERT_TRUE(url.has_value());

    EXPECT_EQ(testing::waitForAccess(sandbox.broker.ensure(FileAccessNeed::read, *url, nullptr)),
              testing::AccessOutcome{ArchiveError::permissionDenied("relative/a.zip")});
    EXPECT_EQ(sandbox.explained, 0);
    // The path is turned down before any permission is tested.
    EXPECT_TRUE(sandbox.fileManager.tested.empty());
}

TEST(SandboxFileAccess, GrantingAGrantedFolderAgainReplacesItsRecord) {
    Sandbox sandbox;
    sandbox.grant(sandbox.root + "/Docs");
    const auto first = sandbox.store.folders()[0];

    // Docs/./ standardizes to Docs, so this is the same folder spelled differently. It must not
    // become a second record, and unlike a renewal it gets a new id.
    sandbox.store.add(Url::fileUrl(sandbox.root + "/Docs/./", true), "again");

    ASSERT_EQ(sandbox.grantedPaths(), std::vector<std::string>{sandbox.root + "/Docs"});
    EXPECT_NE(sandbox.store.folders()[0].id, first.id);
    EXPECT_EQ(sandbox.store.folders()[0].bookmark, "again");
}

TEST(SandboxFileAccess, RevokingRewritesTheFile) {
    Sandbox sandbox;
    sandbox.grant(sandbox.root + "/Docs");
    const auto read = [&] { return nlohmann::json::parse(sandbox.environment.readConfig("folder-access.json")); };
    // With the file gone, it can come back only if the revocation below writes it.
    std::filesystem::remove(sandbox.environment.configPath("folder-access.json"));

    // No grant has this id, so the one record must survive, yet the file is written all the same.
    sandbox.broker.revoke(Uuid::random());
    ASSERT_EQ(read()["folders"].size(), 1U);
    // JSON text can't carry arbitrary bytes, so the file holds the bookmark as base64.
    EXPECT_EQ(read()["folders"][0]["bookmark"], Sandbox::bookmarkFor(sandbox.root + "/Docs").toBase64().toStdString());

    sandbox.broker.revokeAll();
    EXPECT_EQ(read(), (nlohmann::json{{"schemaVersion", 1}, {"folders", nlohmann::json::array()}}));
    EXPECT_TRUE(sandbox.broker.authorizedFolders().empty());
}

TEST(FolderAccessStore, ReloadsItsGrantsAndRejectsIncompleteFiles) {
    StoreEnvironment environment;
    {
        // The inner scope ends this store before the next one is built, so the grant can only come
        // from the file.
        FolderAccessStore store(environment.container, environment.publisher);
        store.add(Url::fileUrl("/srv/a", true), "bookmark");
    }
    const FolderAccessStore reloaded(environment.container, environment.publisher);
    ASSERT_EQ(reloaded.folders().size(), 1U);
    EXPECT_EQ(reloaded.folders()[0].bookmark, "bookmark");

    // One bad entry makes the whole file count as corrupt, and the store starts empty. In the last
    // text the id and the date are well formed, so the bookmark alone has to cause the rejection.
    for (const char *text : {R"({"schemaVersion":1})",
                             R"({"schemaVersion":1,"folders":[{"id":"x","path":"/a","bookmark":"","addedAt":""}]})",
                             R"({"schemaVersion":1,"folders":[{"id":"AAAAAAAA-0000-4000-8000-000000000001",)"
                             R"("path":"/a","bookmark":"*not base64*","addedAt":"2026-01-01T00:00:00Z"}]})"}) {
        SCOPED_TRACE(text);
        environment.writeConfig("folder-access.json", text);
        ScopedLogCapture log;
        const FolderAccessStore store(environment.container, environment.publisher);
        EXPECT_TRUE(store.folders().empty());
        EXPECT_TRUE(log.sink().contains("folder-access.json was corrupt"));
    }
}

} // namespace
} // namespace kestro
