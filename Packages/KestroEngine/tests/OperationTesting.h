#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ArchiveSource.h"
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
