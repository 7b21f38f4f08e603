/*
 * Gathers what the About page displays: the program's version and build from compile-time macros,
 * the archive engines' versions from the library and tool in use, and the licence texts from the
 * bundle. Licence rows come from a fixed table, reduced to the files present and completed from
 * the JSON file beside them. Absent or unusable input yields a missing row, an empty version, no
 * value or a replacement text.
 */
#include "Features/Settings/AboutInfo.h"

#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <variant>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "KestroCore/L10n.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroEngine/SevenZipLocator.h"
#include "KestroSupport/ProcessRunner.h"

#ifndef KESTRO_VERSION
// Keeps the file compiling when the build defines no version; a definition from the build takes
// precedence.
#define KESTRO_VERSION "0"
#endif
#ifndef KESTRO_BUILD_NUMBER
#define KESTRO_BUILD_NUMBER "0"
#endif

namespace kestro {

namespace {

// The order here is the order of the rows shown. The file name does double duty: it locates the
// text and is the key for the version, so it must match the key in the versions file exactly.
const std::array<BundledLicense, 4> &licenseTable() {
    static const std::array<BundledLicense, 4> table{{
        {"libarchive", "libarchive", "BSD-2-Clause", "libarchive-COPYING.txt"},
        {"zstd", "zstd", "BSD-3-Clause", "zstd-LICENSE.txt"},
        {"7zip", "7-Zip", "LGPL 2.1 \u00B7 unRAR restriction", "7-Zip-License.txt"},
        {"xz", "xz", "Public domain", "xz-COPYING.txt"},
    }};
    return table;
}

// The versions the build wrote beside the texts; none when the file is missing or not a JSON object.
QJsonObject versionsIn(const std::filesystem::path &licensesFolder) {
    QFile file(QString::fromStdString((licensesFolder / BundledLicense::versionsFileName).string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Malformed JSON gives a null document, whose object is empty, so no separate error path is
    // needed. At most 64 KiB are read.
    return QJsonDocument::fromJson(file.read(64 * 1024)).object();
}

} // namespace

std::string BundledLicense::versionedTitle() const {
    return version.empty() ? title : title + " " + version;
}

std::vector<BundledLicense> BundledLicense::available(const std::filesystem::path &licensesFolder) {
    const QJsonObject versions = versionsIn(licensesFolder);
    std::vector<BundledLicense> rows;
    for (const auto &license : licenseTable()) {
        std::error_code error;
        // The error_code overload does not throw: a folder that is missing or can't be examined
        // simply contributes no row.
        if (std::filesystem::is_regular_file(licensesFolder / license.fileName, error)) {
            BundledLicense row = license;
            // An absent key or a value that is not a string becomes an empty version, and
            // versionedTitle then shows the bare title.
            row.version = versions.value(QString::fromStdString(license.fileName)).toString().toStdString();
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string BundledLicense::text(const std::filesystem::path &licensesFolder) const {
    std::ifstream file(licensesFolder / fileName, std::ios::binary);
    // A file that can't be opened and one that fails to decode both end at the replacement text
    // below.
    if (file) {
        std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // Stateless, so that a sequence cut off at the end counts as an error rather than as pending input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        if (!file.bad() && !decoder.hasError()) {
            return decoded.toStdString();
        }
    }
    return L10n::string("about.license.missing");
}

std::string AboutInfo::shortVersion() {
    return KESTRO_VERSION;
}

std::string AboutInfo::buildNumber() {
    return KESTRO_BUILD_NUMBER;
}

std::string AboutInfo::libarchiveVersion() {
    return LibarchiveRuntime::versionString();
}

std::optional<std::string> AboutInfo::versionFromBanner(std::string_view banner) {
    constexpr std::string_view marker = "7-Zip";
    const auto start = banner.find(marker);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    // After the name comes an optional "(a)" or "(z)" variant mark, then the version.
    std::istringstream words{std::string(banner.substr(start + marker.size()))};
    std::string word;
    while (words >> word) {
        // Exactly three characters, so "(z)" is skipped while "(x64)" is not taken for a mark and
        // ends the search.
        if (word.size() == 3 && word.front() == '(' && word.back() == ')') {
            continue;
        }
        // The first word that is not a mark decides: "26.02" is returned, while "26.02b" gives
        // nothing instead of a search further along.
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word.front())) &&
            word.find_first_not_of("0123456789.") == std::string::npos) {
            return word;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> AboutInfo::sevenZipVersion() {
    // The first call obtains the locator and the second runs it. Any result other than a path
    // counts as no tool.
    const auto located = SevenZipLocator::defaultLocator()();
    const auto *tool = std::get_if<std::filesystem::path>(&located);
    if (tool == nullptr) {
        return std::nullopt;
    }
    try {
        // With no command the tool prints its banner and usage and exits.
        const auto output = ProcessRunner::run(*tool, {}, QDir::tempPath().toStdString(), std::chrono::seconds(10), {},
                                               std::nullopt, 64 * 1024);
        // Only the printed text is judged; the exit status plays no part.
        return versionFromBanner(output.stdout);
    } catch (const std::system_error &) {
        return std::nullopt;
    }
}

std::filesystem::path AboutInfo::licensesFolder() {
    return SevenZipLocator::mainBundleRoot() / "Contents" / "Resources" / "Licenses";
}

} // namespace kestro
