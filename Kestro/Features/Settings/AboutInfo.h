#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// One licence text shipped in the bundle's "Contents/Resources/Licenses" folder.
struct BundledLicense {
    // Beside the licence texts: each text's file name with the version of the component it came with.
    static constexpr const char *versionsFileName = "versions.json";

    std::string id;
    std::string title;
    std::string subtitle;
    std::string fileName;
    // Empty when the bundle does not say.
    std::string version{};

    bool operator==(const BundledLicense &) const = default;

    // "libarchive 3.6.2", or the bare title without a version.
    std::string versionedTitle() const;

    // The rows of the licence table whose file is in `licensesFolder`, in table order, with their versions.
    static std::vector<BundledLicense> available(const std::filesystem::path &licensesFolder);
    // The file's text; the localised "about.license.missing" when it is absent, unreadable or not UTF-8.
    std::string text(const std::filesystem::path &licensesFolder) const;
};

// What the About page names: the program's version and build, and the versions of the two archive engines as
// the linked library and the tool actually found report them.
struct AboutInfo {
    AboutInfo() = delete;

    static std::string shortVersion();
    static std::string buildNumber();
    static std::string libarchiveVersion();
    // The version in the banner of the 7zz found; nothing when no tool is found or it prints no banner.
    static std::optional<std::string> sevenZipVersion();
    // "7-Zip (z) 26.02 (x64) : Copyright ..." gives "26.02".
    static std::optional<std::string> versionFromBanner(std::string_view banner);
    static std::filesystem::path licensesFolder();
};

} // namespace kestro
