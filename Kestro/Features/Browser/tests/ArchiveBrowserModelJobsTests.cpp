#include <filesystem>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "Concurrency/SpawnOnMain.h"
#include "Features/Browser/ArchiveBrowserModel.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::listingOf;
using Outcome = ArchiveBrowserModel::QuietOutcome;

// Records what the model hands the coordinator; an extraction writes the selected entries' paths as files (or
// fails, or ends without a result) and reports the password "typed" for it.
struct RecordingJobs {
    testing::FakeListingFlow lister;
    std::vector<JobCoordinator::ExtractRequest> extracts;
    std::vector<std::optional<std::string>> testPasswords;
    std::vector<SharedListing> testListings;
    std::optional<JobResult> answer = JobResult{};
    std::optional<std::string> accepts;
    AppSettings settings;

    BrowserJobs jobs() {
        BrowserJobs jobs = testing::jobsListingWith(lister.flow());
        jobs.settings = [this] { return settings; };
        jobs.extract = [this](JobCoordinator::ExtractRequest request) -> QCoro::Task<std::optional<JobResult>> {
            if (const auto *custom = std::get_if<ExtractDestination::Custom>(&request.options.destination.value)) {
                for (const ArchiveEntry &entry : request.listing->tree.entries()) {
                    if (request.selection.contains(entry.index) && !entry.isDirectory) {
                        const fs::path file = fs::path(custom->folder.path()) / entry.path.path();
                        fs::create_directories(file.parent_path());
                        testing::writeFile(file, entry.path.path());
                    }
                }
            }
            if (accepts && request.passwordAccepted) {
                request.passwordAccepted(*accepts);
            }
            extracts.push_back(std::move(request));
            co_return answer;
        };
        jobs.test = [this](SharedListing listing, std::optional<std::string> password, QPointer<QWidget>,
                           BrowserJobs::PasswordAccepted) -> QCoro::Task<std::optional<TestResult>> {
            testListings.push_back(std::move(listing));
            testPasswords.push_back(std::move(password));
            co_return std::nullopt;
        };
        jobs.extractSheet = [](std::string, std::optional<std::int64_t> count, AppSettings,
                               QWidget *) -> QCoro::Task<std::optional<ExtractSheetChoice>> {
            // The test reads the count back from the destination's name.
            co_return ExtractSheetChoice{.destination = ExtractDestination::custom(
                                             Url::fileUrl("/sheet/" + std::to_string(count.value_or(-1)), true)),
                                         .conflictPolicy = ConflictPolicy::skip,
                                         .flattenSingleRoot = false,
                                         .after = {}};
        };
        return jobs;
    }
};

struct ModelJobsFixture : ::testing::Test {
    testing::ScratchFolder scratch;
    RecordingJobs recorder;
    std::unique_ptr<ArchiveBrowserModel> model;

    void SetUp() override {
        scratch.write("a.zip", "stand-in");
        recorder.settings.extractDestination = ExtractDestination::here();
        recorder.settings.conflictPolicy = ConflictPolicy::overwrite;
        recorder.settings.extractAfter.notify = true;
        model = std::make_unique<ArchiveBrowserModel>(Url::fileUrl((scratch / "a.zip").string()), recorder.jobs());
        auto listing = listingOf({{.path = "docs", .isDirectory = true},
                                  {.path = "docs/a.txt", .size = 1},
                                  {.path = "docs/sub/b.txt", .size = 2},
                                  {.path = "c.txt", .size = 3}});
        listing.encoding = NameEncoding::cp866;
        recorder.lister.answer(std::move(listing), "first");
        bool loaded = false;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto loading = model->load();
            co_await loading;
            loaded = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
    }
    template <typename Value> Value await(std::function<QCoro::Task<Value>()> start) {
        std::optional<Value> value;
        spawnOnMain([&]() -> QCoro::Task<> {
            auto task = start();
            value.emplace(co_await task);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return value.has_value(); }, 5000));
        return std::move(*value);
    }
    void awaitDone(std::function<QCoro::Task<>()> start) {
        await<bool>([&]() -> QCoro::Task<bool> {
            auto task = start();
            co_await task;
            co_return true;
        });
    }
    const EntryTree::Node &row(const std::string &name) {
        for (const EntryTree::Node *node : model->visibleNodes()) {
            if (node->name == name) {
                return *node;
            }
        }
        throw std::runtime_error("no row " + name);
    }
};

TEST_F(ModelJobsFixture, ExtractionsAndTestsCarryTheSelectionSettingsPasswordAndEncoding) {
    recorder.accepts = "second";
    awaitDone([&] { return model->extractDirectly(nullptr); });
    ASSERT_EQ(recorder.extracts.size(), 1U);
    const auto &direct = recorder.extracts[0];
    EXPECT_EQ(direct.selection, EntrySelection::all());
    EXPECT_EQ(direct.options, (ExtractOptions{.destination = ExtractDestination::here(),
                                              .conflictPolicy = ConflictPolicy::overwrite,
                                              .flattenSingleRoot = recorder.settings.flattenSingleRoot,
                                              .password = "first",
                                              .encodingOverride = NameEncoding::cp866}));
    EXPECT_TRUE(direct.after.notify);
    EXPECT_FALSE(direct.quiet);
    EXPECT_FALSE(model->isBusy());
    // The password the coordinator accepted is the window's from now on.
    EXPECT_EQ(model->password(), "second");

    model->setSelection({"docs"});
    awaitDone([&] { return model->extractWithSheet(nullptr); });
    ASSERT_EQ(recorder.extracts.size(), 2U);
    const auto &sheet = recorder.extracts[1];
    EXPECT_EQ(sheet.options.destination, ExtractDestination::custom(Url::fileUrl("/sheet/3", true)));
    EXPECT_EQ(sheet.options.conflictPolicy, ConflictPolicy::skip);
    EXPECT_EQ(sheet.selection, EntrySelection::indexes({0, 1, 2}));

    awaitDone([&] { return model->test(nullptr); });
    EXPECT_EQ(recorder.testPasswords, (std::vector<std::optional<std::string>>{"second"}));

    // Every job shares the window's one listing instead of a copy of it.
    ASSERT_TRUE(model->listing());
    EXPECT_EQ(recorder.extracts[0].listing, model->listing());
    EXPECT_EQ(recorder.extracts[1].listing, model->listing());
    EXPECT_EQ(recorder.testListings, std::vector<SharedListing>{model->listing()});
}

TEST_F(ModelJobsFixture, AQuietExtractionAnswersTheRowsOwnItemInAFolderOfItsOwn) {
    const Url into = Url::fileUrl((scratch / "previews").string(), true);
    const auto quietly = [&](const EntryTree::Node &node) {
        return await<Outcome>([&] { return model->extractQuietlyReporting(node, into, nullptr); });
    };
    const Outcome first = quietly(row("c.txt"));
    const Outcome second = quietly(row("c.txt"));
    ASSERT_EQ(first.kind, Outcome::Kind::written);
    ASSERT_EQ(second.kind, Outcome::Kind::written);
    EXPECT_NE(first.url, second.url);
    EXPECT_EQ(fs::path(first.url->path()).parent_path().parent_path(), scratch / "previews");
    const auto &request = recorder.extracts.back();
    EXPECT_TRUE(request.quiet);
    EXPECT_EQ(request.options.conflictPolicy, ConflictPolicy::rename);
    EXPECT_FALSE(request.options.flattenSingleRoot);

    const Outcome folder = quietly(row("docs"));
    ASSERT_EQ(folder.kind, Outcome::Kind::written);
    EXPECT_EQ(fs::canonical(folder.url->path()).filename(), "docs");
    EXPECT_TRUE(fs::exists(fs::path(folder.url->path()) / "sub/b.txt"));
    EXPECT_EQ(recorder.extracts.back().selection, EntrySelection::indexes({0, 1, 2}));

    JobResult failedOnly;
    failedOnly.failures = {{"c.txt", ArchiveError::crcMismatch("c.txt")}};
    recorder.answer = failedOnly;
    EXPECT_EQ(quietly(row("c.txt")), Outcome::failed(ArchiveError::crcMismatch("c.txt")));
    recorder.answer.reset();
    EXPECT_EQ(quietly(row("c.txt")), Outcome::nothing());

    fs::remove(scratch / "a.zip");
    EXPECT_EQ(quietly(row("c.txt")), Outcome::nothing());
    EXPECT_EQ(model->state(), ArchiveBrowserModel::State::failed(ArchiveError::notFound((scratch / "a.zip").string())));
}

} // namespace
} // namespace kestro
