#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {

inline const std::filesystem::path systemTool = "/usr/bin/7zz";

inline ArchiveSource sourceOf(const std::filesystem::path &archive) {
    return ArchiveSource::forFile(Url::fileUrl(archive.string()));
}

inline SevenZipDriver driverFor(const std::filesystem::path &tool) {
    return SevenZipDriver([tool] { return SevenZipLocator::Result(tool); });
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
