#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "Features/Browser/BrowserListing.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/TestResult.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Stores/AppSettings.h"
#include "Shared/Sheets/ExtractSheetChoice.h"

namespace kestro {

class SettingsStore;

// What an archive window needs of the rest of the program: the coordinator's flows, the current settings, the
// extract sheet and the error alert. `through` wires them to the real ones; tests put in their own.
struct BrowserJobs {
    using PasswordAccepted = std::function<void(const std::string &)>;

    BrowserListingFlow list;
    std::function<QCoro::Task<std::optional<JobResult>>(JobCoordinator::ExtractRequest)> extract;
    // The whole of a stream archive without a listing, and whether an archive may go that way.
    std::function<QCoro::Task<std::optional<JobResult>>(JobCoordinator::WholeExtractRequest)> extractWhole{};
    std::function<bool(const ArchiveSource &, const ExtractOptions &)> extractsWithoutListing{};
    std::function<QCoro::Task<std::optional<TestResult>>(SharedListing, std::optional<std::string> password,
                                                         QPointer<QWidget> window, PasswordAccepted)>
        test;
    using ExtractSheetPresenter = std::function<QCoro::Task<std::optional<ExtractSheetChoice>>(
        std::string archiveName, std::optional<std::int64_t> selectionCount, AppSettings defaults, QWidget *window)>;

    std::function<AppSettings()> settings;
    ExtractSheetPresenter extractSheet;
    // The error alert; true when the user asks to try again.
    std::function<QCoro::Task<bool>(ArchiveError, Url archive)> presentError;
    // Holds the program open, as a flow does, while the token lives: for a question asked before any flow.
    std::function<std::shared_ptr<const void>()> holdOpen{};

    // Both stores must outlive every window that uses the result; the program's top hands in the extract sheet.
    static BrowserJobs through(JobCoordinator &coordinator, SettingsStore &settings,
                               ExtractSheetPresenter extractSheet);
};

} // namespace kestro
