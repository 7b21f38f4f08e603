#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/Staging.h"
#include "KestroTesting/Eventually.h"
#include "KestroTesting/ScratchFolder.h"
#include "KestroTesting/SevenZipTool.h"

namespace kestro::testing {

inline ArchiveSource sourceOf(const std::filesystem::path &archive) {
    return ArchiveSource::forFile(Url::fileUrl(archive.string()));
}

inline Url fileUrl(const std::filesystem::path &path, bool isDirectory = false) {
    return Url::fileUrl(path.native(), isDirectory);
}

// A stand-in for the tool is a script, which only an unconfined start can run.
inline SevenZipDriver driverFor(const std::filesystem::path &tool,
                                SevenZipDriver::ToolStart start = SevenZipDriver::ToolStart::confined) {
    return SevenZipDriver([tool] { return SevenZipLocator::Result(tool); }, std::chrono::steady_clock::now, start);
}

// Every staging folder anywhere below `folder`.
inline std::vector<std::filesystem::path> stagingFoldersBelow(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> found;
    for (const auto &item : std::filesystem::recursive_directory_iterator(folder)) {
        if (item.path().filename().native().starts_with(Staging::prefix)) {
            found.push_back(item.path());
        }
    }
    return found;
}

// While it lives, counts the archive workers started and the completed bytes of each progress report: a pass that
// decodes an archive once starts one worker, and its progress never goes back.
class PassWatch {
public:
    PassWatch() : scope_(counting(workers_)) {}

    int workers() const { return *workers_; }
    const std::vector<std::int64_t> &completedBytes() const { return *completed_; }
    ExtractHooks hooks() const {
        return {
            [completed = completed_](const JobProgress &progress) { completed->push_back(progress.completedBytes); },
            {}};
    }

private:
    static ArchiveWorkerSettings counting(const std::shared_ptr<int> &workers) {
        ArchiveWorkerSettings settings = ArchiveWorkerSettings::current();
        settings.confinementCheck = [workers] {
            ++*workers;
            return std::optional<std::string>();
        };
        return settings;
    }

    std::shared_ptr<int> workers_ = std::make_shared<int>(0);
    std::shared_ptr<std::vector<std::int64_t>> completed_ = std::make_shared<std::vector<std::int64_t>>();
    ArchiveWorkerSettings::Scope scope_;
};

// The archive error the body throws; the test fails when it throws none.
inline std::optional<ArchiveError> thrownBy(const std::function<void()> &body) {
    try {
        body();
    } catch (const ArchiveError &error) {
        return error;
    }
    ADD_FAILURE() << "no ArchiveError thrown";
    return std::nullopt;
}

} // namespace kestro::testing
