// Archives of several items with one choice of format and level: one archive per item, or one for all.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "App/Commands/AppCommands.h"
#include "App/Commands/BatchPostActions.h"
#include "App/Commands/CommandInputs.h"
#include "Features/Compress/BatchCompressSheet.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CreatePlanner.h"
#include "KestroSupport/Text.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {
namespace {

// Where the create planner would put the archive of one input.
Url plannedArchive(const Url &input, const CreateOptions &options) {
    std::error_code ignored;
    const bool isDirectory = std::filesystem::is_directory(input.path(), ignored);
    return CreatePlanner::plan({input}, options, isDirectory).outputURL;
}

bool existsOnDisk(const Url &url) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(url.path(), ignored));
}

// Names as the folder's file system compares them: a name settled for one job also takes every name that the
// folder holds as the same file.
class SettledNames {
public:
    explicit SettledNames(std::function<bool(const Url &)> foldsCase) : foldsCase_(std::move(foldsCase)) {}

    bool contains(const Url &url) const { return keys_.contains(key(url)); }
    void insert(const Url &url) { keys_.insert(key(url)); }

private:
    std::string key(const Url &url) const {
        const Url folder = url.deletingLastPathComponent();
        auto known = folds_.find(folder.path());
        if (known == folds_.end()) {
            known = folds_.emplace(folder.path(), foldsCase_(folder)).first;
        }
        const std::string name = url.lastPathComponent();
        return folder.path() + "/" + (known->second ? text::foldCase(name) : name);
    }

    std::function<bool(const Url &)> foldsCase_;
    mutable std::map<std::string, bool> folds_;
    std::set<std::string> keys_;
};

// Whether the folder holds a name under another case too: an item there whose name, with the case of its ASCII
// letters turned, leads to the same file. A folder without such a name is taken to tell case apart.
bool foldsCaseOnDisk(const Url &folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator item(folder.path(), error), end; !error && item != end;
         item.increment(error)) {
        std::string turned = item->path().filename().string();
        for (char &c : turned) {
            c = std::islower(static_cast<unsigned char>(c)) != 0 ? static_cast<char>(std::toupper(c))
                                                                 : static_cast<char>(std::tolower(c));
        }
        if (turned == item->path().filename().string()) {
            continue;
        }
        struct stat original {};
        struct stat variant {};
        return ::lstat(item->path().c_str(), &original) == 0 &&
               ::lstat((item->path().parent_path() / turned).c_str(), &variant) == 0 &&
               original.st_dev == variant.st_dev && original.st_ino == variant.st_ino;
    }
    return false;
}

// The first numbered form of the planned name ("a (1).zip") that is neither on disk nor settled for another job;
// none when the planner takes no numbered name (one too long for the file system).
std::optional<std::string> freeNumberedName(const Url &input, const CreateOptions &options,
                                            const SettledNames &settled) {
    const std::string extension = "." + std::string(preferredExtension(options.format));
    const std::string planned = plannedArchive(input, options).lastPathComponent();
    const std::string stem = planned.substr(0, planned.size() - extension.size());
    CreateOptions numbered = options;
    for (long long number = 1;; ++number) {
        numbered.fileName = stem + " (" + std::to_string(number) + ")";
        const Url candidate = plannedArchive(input, numbered);
        if (candidate.lastPathComponent() != *numbered.fileName + extension) {
            return std::nullopt;
        }
        if (!settled.contains(candidate) && !existsOnDisk(candidate)) {
            return numbered.fileName;
        }
    }
}

} // namespace

QCoro::Task<ActionResult> AppCommands::batchCompress(std::vector<Url> urls, std::optional<Uuid> requestID) {
    const JobCoordinator::OpenFlow open(jobs_);
    auto result = emptyResult(requestID.value_or(Uuid::random()));
    const auto inputs = fileUrlsOf(urls);
    if (inputs.empty()) {
        co_return result;
    }
    std::optional<BatchCompressChoice> choice;
    if (hooks.batchCompressSheet) {
        auto answer = hooks.batchCompressSheet(inputs, {});
        choice = co_await answer;
    } else {
        auto answer = BatchCompressSheet::present(inputs, settings_.settings(), nullptr);
        choice = co_await answer;
    }
    if (!choice) {
        co_return result;
    }
    // Built after the sheet has closed, so settings changed meanwhile apply.
    const CreateOptions options = settingsOptions(choice->format, choice->level);
    const PostActions chosenAfter = settings_.settings().compressAfter;

    if (choice->mode == BatchCompressChoice::Mode::together) {
        JobCoordinator::CreateRequest request{
            .inputs = inputs, .options = options, .summaryOnly = false, .after = chosenAfter};
        auto job = runCreate(std::move(request));
        const auto outcome = co_await job;
        if (outcome.result) {
            result.succeeded = inputs;
            result.outputURLs = outcome.result->outputURLs;
        }
        co_return result;
    }

    // Every archive's name is settled before any job is queued: the jobs run side by side, so a name left to their
    // commits could be taken by a sibling first and then replaced by it. An input whose archive would have the name
    // of an earlier one (a repeated item, or "a.txt" beside "a.png"), or of a file the user keeps, gets the next
    // numbered name free on disk and in the batch; a file already there is asked about once, now.
    const auto ask = jobs_.outputConflictAsk(nullptr);
    std::vector<std::optional<CreateOptions>> settledOptions;
    const auto foldsCase =
        hooks.namesFoldCase ? hooks.namesFoldCase : std::function<bool(const Url &)>(foldsCaseOnDisk);
    SettledNames planned(foldsCase);
    SettledNames settled(foldsCase);
    for (const auto &input : inputs) {
        CreateOptions own = options;
        const Url archive = plannedArchive(input, options);
        // A name another input was planned under is asked about once, for that input.
        bool numbered = planned.contains(archive) || settled.contains(archive);
        planned.insert(archive);
        if (!numbered && existsOnDisk(archive)) {
            auto asking = ask(archive);
            const auto decision = co_await asking;
            if (decision == ConflictDecision::overwrite) {
                own.existingOutput = OutputConflictPolicy::replace;
            } else if (decision == ConflictDecision::rename) {
                numbered = true;
            } else {
                settledOptions.emplace_back(std::nullopt);
                continue;
            }
        }
        if (numbered) {
            own.fileName = freeNumberedName(input, options, settled);
            // Left to the commit, which numbers it against the disk alone.
            if (!own.fileName) {
                own.existingOutput = OutputConflictPolicy::rename;
            }
        }
        settled.insert(plannedArchive(input, own));
        settledOptions.emplace_back(std::move(own));
    }

    const auto after = BatchPostActions::split(chosenAfter, inputs.size());
    struct Pending {
        Url input;
        // None for an input whose existing archive the user chose to keep by cancelling.
        std::optional<QCoro::Task<std::optional<JobResult>>> job;
        std::shared_ptr<std::optional<ArchiveError>> error;
    };
    std::vector<Pending> pending;
    pending.reserve(inputs.size());
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        auto error = std::make_shared<std::optional<ArchiveError>>();
        if (!settledOptions[index]) {
            *error = ArchiveError::cancelled();
            pending.push_back(Pending{inputs[index], std::nullopt, error});
            continue;
        }
        JobCoordinator::CreateRequest request{.inputs = {inputs[index]},
                                              .options = std::move(*settledOptions[index]),
                                              .summaryOnly = true,
                                              .after = after.perJob,
                                              .failed = [error](const ArchiveError &ended) { *error = ended; }};
        // Every job is queued before the first is awaited.
        pending.push_back(Pending{inputs[index], jobs_.create(std::move(request)), error});
    }
    BatchTally tally(result);
    for (auto &entry : pending) {
        std::optional<JobResult> created;
        if (entry.job) {
            created = co_await *entry.job;
        }
        tally.addJob(entry.input, created, *entry.error);
    }
    auto summary = finishBatch(tally, after.once, std::ssize(inputs), inputs.front().deletingLastPathComponent(),
                               TaskKind::create);
    co_await summary;
    co_return result;
}

} // namespace kestro
