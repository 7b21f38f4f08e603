#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "App/Commands/BatchTally.h"
#include "App/Commands/CommandOutcome.h"
#include "Features/Compress/BatchCompressChoice.h"
#include "Features/Compress/CompressSheetFocus.h"
#include "KestroCore/ActionRequest.h"
#include "KestroCore/ActionResult.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/CreateOptions.h"
#include "KestroCore/DeepLink.h"
#include "KestroEngine/JoinPlan.h"
#include "KestroEngine/SplitPlan.h"
#include "KestroSupport/Url.h"
#include "KestroSupport/Uuid.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/ToastDisplay.h"
#include "Services/Stores/AppSettings.h"
#include "Services/Stores/TaskKind.h"
#include "Services/Stores/TaskRecord.h"
#include "Shared/Sheets/ExtractSheetChoice.h"
#include "Shared/Sheets/OutsideRequest.h"

class QFileDialog;

namespace kestro {

class IgnoreRuleStore;
class SettingsStore;

// The program's commands: single-archive, batch and retry commands, request execution and link routing. Each turns
// its inputs into jobs of the coordinator and reports per input from each job's own outcome. Main thread only.
class AppCommands {
public:
    using Window = QPointer<QWidget>;

    enum class ExtractMode { here, namedFolder, sheet };
    // Who asks for a command: the user in the program, or a request from outside (a link), whose sheet spells out
    // what it names and confirms only on a deliberate press.
    enum class Origin { user, outside };

    // A direct compression in the given format with options from the settings, or the compress sheet, opened on
    // the given format when there is one.
    struct CompressMode {
        std::optional<ArchiveFormat> directFormat;
        std::optional<ArchiveFormat> sheetFormat;
        static CompressMode direct(ArchiveFormat format) { return {format, std::nullopt}; }
        static CompressMode sheet(std::optional<ArchiveFormat> format = std::nullopt) { return {std::nullopt, format}; }
        bool operator==(const CompressMode &) const = default;
    };

    // Replaceable surfaces. An unset sheet hook means the built-in sheet, opened window-modal with `open()`. The
    // compress and extract sheets are seeded from the settings they are given.
    struct Hooks {
        std::function<QCoro::Task<std::optional<CreateOptions>>(std::vector<Url>, AppSettings defaults,
                                                                std::optional<CompressSheetFocus>, Window)>
            compressSheet;
        std::function<QCoro::Task<std::optional<ExtractSheetChoice>>(std::string archiveName, std::int64_t count,
                                                                     AppSettings defaults, Window)>
            extractSheet;
        std::function<QCoro::Task<std::optional<SplitPlan>>(Url, std::optional<std::int64_t>, Window)> splitSheet;
        std::function<QCoro::Task<std::optional<JoinPlan>>(Url, Window)> joinSheet;
        std::function<QCoro::Task<std::optional<BatchCompressChoice>>(std::vector<Url>, Window)> batchCompressSheet;
        // Whether the folder's file system takes names that differ in case only for one name (a FAT, exFAT or NTFS
        // drive, a case-folding folder); unset asks the file system.
        std::function<bool(const Url &folder)> namesFoldCase;
        std::function<void(std::vector<Url>)> openArchives;
        // The listing of this archive that an open window holds, with the window's password and code page, while
        // the file is still the one it listed; unset or none means the command lists the archive itself.
        std::function<std::optional<JobCoordinator::Listing>(const Url &archive)> windowListing;
        std::function<void()> showSettings;
        // Carries out one waiting request of the file-manager extension by its id.
        std::function<void(Uuid)> handleRequest;
        // Writes a request's result file; throws when it cannot.
        std::function<void(const ActionResult &)> storeResult;
    };

    AppCommands(JobCoordinator &jobs, SettingsStore &settings, IgnoreRuleStore &ignoreRules, ToastDisplay *toast);
    AppCommands(const AppCommands &) = delete;
    AppCommands &operator=(const AppCommands &) = delete;

    Hooks hooks;

    // Starts the link's command in a task of its own and returns at once (open and request run in the call). A link
    // comes from outside the program: what would change files opens its sheet with the link's values, and only the
    // user's answer acts.
    void route(const DeepLink &link);
    // Runs one request of the file-manager extension and writes its result file.
    QCoro::Task<> execute(ActionRequest request);

    // The level applies to a direct compression and is the sheet's first choice.
    QCoro::Task<CommandOutcome> compress(std::vector<Url> urls, CompressMode mode,
                                         std::optional<CompressionLevel> level, std::optional<CompressSheetFocus> focus,
                                         Window window, Origin origin = Origin::user);
    // The sheet opens on `proposed` when there is one, else on the destination of the settings.
    QCoro::Task<ActionResult> extract(std::vector<Url> urls, ExtractMode mode, std::optional<std::string> password,
                                      std::optional<Uuid> requestID,
                                      std::optional<ExtractDestination> proposed = std::nullopt,
                                      Origin origin = Origin::user);
    QCoro::Task<ActionResult> test(std::vector<Url> urls, std::optional<Uuid> requestID);
    QCoro::Task<CommandOutcome> split(Url url, std::optional<std::int64_t> initialVolumeBytes, Window window);
    QCoro::Task<CommandOutcome> join(Url url, Window window);
    // Open panels in front of split, join and compress; each returns at once and runs its command after OK.
    void splitFromMenu();
    void joinFromMenu();
    void newArchive();
    // Keeps the program from quitting when done while the window (a panel in front of a command) is open.
    void holdOpenWhileShown(QObject &window);
    // Runs a recorded task again as a new job; true when that job handed back a result.
    QCoro::Task<bool> retry(TaskRecord record, Window window);
    QCoro::Task<ActionResult> batchExtract(std::vector<Url> urls, std::optional<Uuid> requestID);
    QCoro::Task<ActionResult> batchCompress(std::vector<Url> urls, std::optional<Uuid> requestID);

    // One URL per archive, in input order: the parts of one volume set become its first part.
    static std::vector<Url> dedupeVolumeGroups(const std::vector<Url> &urls);

private:
    // A panel for one existing file, which holds the program open while it is shown.
    QFileDialog *newPanel();
    // Starts a command in a main-thread task of its own, later; nothing starts once these commands are gone.
    void spawn(std::function<QCoro::Task<>(AppCommands &)> command);
    QCoro::Task<std::optional<ExtractSheetChoice>>
    presentExtractSheet(std::string archiveName, std::int64_t count, AppSettings defaults, Window window,
                        std::optional<OutsideRequest> outside = std::nullopt);
    QCoro::Task<> presentBatchSummary(JobResult summary, std::int64_t total, Url destination, TaskKind kind);
    // The batch's sound and notification, its summary, then quitting; the once-only actions run only when some
    // input succeeded.
    QCoro::Task<> finishBatch(const BatchTally &tally, PostActions once, std::int64_t total, Url destination,
                              TaskKind kind);
    // An open window's current listing of the archive, unless the command names a password or code page that the
    // window's listing was not made with.
    std::optional<JobCoordinator::Listing> heldListing(const Url &archive, const std::optional<std::string> &password,
                                                       const std::optional<NameEncoding> &encoding = {}) const;
    // Whether the archive's test is the job that learns its listing as it reads, so that the archive is read once: a
    // stream that no open window holds (a listing a window holds costs no read at all).
    bool testsInOneRead(const Url &archive) const;
    // Lists one archive handed to a command, or takes the listing an open window holds of it; a listing that was
    // cancelled or failed (its error shown) is recorded in `result` and gives nothing.
    QCoro::Task<std::optional<JobCoordinator::Listing>> listForCommand(Url archive, std::optional<std::string> password,
                                                                       ActionResult &result);
    QCoro::Task<CommandOutcome> runCreate(JobCoordinator::CreateRequest request);
    CreateOptions settingsOptions(ArchiveFormat format, CompressionLevel level) const;
    void reveal(const Url &url) const;
    QCoro::Task<bool> retryExtract(TaskPayload::Extract payload, Window window);
    QCoro::Task<bool> retryCreate(TaskPayload::Create payload, Window window);
    QCoro::Task<bool> retryTest(TaskPayload::Test payload, Window window);

    JobCoordinator &jobs_;
    SettingsStore &settings_;
    IgnoreRuleStore &ignoreRules_;
    QPointer<ToastDisplay> toast_;
    std::shared_ptr<AppCommands *> self_ = std::make_shared<AppCommands *>(this);
};

} // namespace kestro
