#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QTest>
#include <gtest/gtest.h>

#include "App/Commands/AppCommands.h"
#include "CoordinatorHarness.h"
#include "KestroTesting/ScratchFolder.h"
#include "Services/Stores/IgnoreRuleStore.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro::testing {

// The commands over a coordinator with real jobs, real stores and sheet hooks that answer at once and record what
// they were asked. Archives are made in a scratch folder by the test.
struct CommandsHarness {
    struct ReportShown {
        std::string name;
        JobResult result;
        Url destination;
    };

    CoordinatorHarness jobs;
    SettingsStore settings{jobs.store.container, jobs.store.publisher};
    IgnoreRuleStore ignoreRules{jobs.store.container, jobs.store.publisher};
    AppCommands commands{jobs.coordinator, settings, ignoreRules, &jobs.toast};
    ScratchFolder scratch;

    std::optional<ExtractSheetChoice> extractChoice;
    std::vector<std::pair<std::string, std::int64_t>> extractSheetsAsked;
    // The destination each extract sheet opened on.
    std::vector<ExtractDestination> extractSheetDestinations;
    std::vector<ReportShown> reports;

    CommandsHarness() {
        commands.hooks.extractSheet = [this](std::string name, std::int64_t count, AppSettings defaults,
                                             AppCommands::Window) -> QCoro::Task<std::optional<ExtractSheetChoice>> {
            extractSheetsAsked.emplace_back(name, count);
            extractSheetDestinations.push_back(defaults.extractDestination);
            // A copy first: GCC 12 moves out of a member named in `co_return`, which left later sheets empty.
            const auto answer = extractChoice;
            co_return answer;
        };
        jobs.coordinator.reportPresenter = [this](std::string name, JobResult result, Url destination, ResultReportKind,
                                                  JobCoordinator::Window) -> QCoro::Task<ResultReportChoice> {
            reports.push_back({std::move(name), std::move(result), std::move(destination)});
            co_return ResultReportChoice::done;
        };
        // Every output that exists is kept beside the new one.
        jobs.coordinator.outputConflictPrompt = [](Url, JobCoordinator::Window) -> QCoro::Task<ConflictDecision> {
            co_return ConflictDecision::rename;
        };
    }

    Url url(const std::filesystem::path &relative, bool isDirectory = false) const {
        return Url::fileUrl((scratch / relative).string(), isDirectory);
    }
    // A zip archive "NAME.zip" in FOLDER holding one file "NAME.txt".
    Url zip(const std::string &folder, const std::string &name) const {
        scratch.write(folder + "/src-" + name + "/" + name + ".txt", "contents of " + name + "\n");
        scratch.run("cd '" + folder + "/src-" + name + "' && 7zz a -tzip ../" + name + ".zip " + name + ".txt");
        return url(folder + "/" + name + ".zip");
    }
    // A file with a zip archive's name that no backend can read.
    Url damaged(const std::string &folder, const std::string &name) const {
        scratch.write(folder + "/" + name + ".zip", "PK\x03\x04 this is not really an archive at all");
        return url(folder + "/" + name + ".zip");
    }
    // A file with a zip archive's name and no byte at all.
    Url empty(const std::string &folder, const std::string &name) const {
        scratch.write(folder + "/" + name + ".zip", "");
        return url(folder + "/" + name + ".zip");
    }
    bool exists(const std::filesystem::path &relative) const { return std::filesystem::exists(scratch / relative); }

    // Waits until no command is open: a routed command runs on in its own task after its sheet and its jobs (a
    // report, the post-actions), and the harness must outlive it.
    [[nodiscard]] bool commandsEnded() const {
        return QTest::qWaitFor([this] { return jobs.coordinator.isIdle(); }, 60000);
    }

    std::vector<TaskRecord> records(TaskKind kind) const {
        std::vector<TaskRecord> found;
        for (const auto &record : jobs.tasks.records()) {
            if (record.kind == kind) {
                found.push_back(record);
            }
        }
        return found;
    }
};

// A recorded task that failed, to be retried.
inline TaskRecord failedRecord(TaskKind kind, TaskPayload payload) {
    return TaskRecord{.id = Uuid::random(),
                      .kind = kind,
                      .name = "earlier",
                      .state = TaskState::failed("earlier failure"),
                      .createdAt = now(),
                      .payload = std::move(payload)};
}

inline ExtractSheetChoice choiceInto(const Url &folder) {
    return ExtractSheetChoice{.destination = ExtractDestination::custom(folder),
                              .conflictPolicy = ConflictPolicy::rename,
                              .flattenSingleRoot = false,
                              .after = {}};
}

} // namespace kestro::testing
