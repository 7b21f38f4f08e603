/*
 * Chooses the name and place of a new archive and answers small questions about file names. A plan
 * takes a typed name if it stays valid once completed, and otherwise derives one from the inputs;
 * both ways end in the same function, which drops an archive extension and adds that of the
 * format. The rest are stateless checks on names and extensions, which share one set of archive
 * extensions built on first use.
 */
#include "KestroCore/CreatePlanner.h"

#include <algorithm>
#include <set>

#include "KestroCore/FileNameExtension.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Text.h"

namespace kestro::CreatePlanner {

namespace {

constexpr std::string_view defaultBaseName = "Archive";

// Every extension of every archive format. Multi-part ones ("tar.gz") never equal a single extension.
const std::set<std::string, std::less<>> &archiveExtensions() {
    static const auto set = [] {
        std::set<std::string, std::less<>> all;
        for (const auto format : allCases<ArchiveFormat>()) {
            for (const auto extension : extensions(format)) {
                all.emplace(extension);
            }
        }
        return all;
    }();
    return set;
}

bool isArchiveExtension(std::string_view extension) {
    // Only the argument is folded, so "ZIP" finds "zip"; the set keeps the spelling that the
    // formats give.
    return archiveExtensions().contains(text::foldCase(extension));
}

} // namespace

CreatePlan plan(const std::vector<Url> &inputs, const CreateOptions &options, bool singleInputIsDirectory) {
    // The chosen folder wins, then the one that holds the first input, then the home folder, and
    // "/" if there is none.
    const Url folder = options.outputDirectory ? *options.outputDirectory
                       : !inputs.empty()       ? inputs.front().deletingLastPathComponent()
                                               : Url::fileUrl(homeFolder().value_or("/").string(), true);
    // A typed name is text from outside: one that would name another folder ("../x") gives way to the default.
    const bool typedNameFits = options.fileName && isValidOutputFileName(fileName(*options.fileName, options.format));
    const auto name = typedNameFits ? fileName(*options.fileName, options.format)
                                    : fileName(baseName(inputs, singleInputIsDirectory), options.format);
    return CreatePlan{.inputs = inputs, .options = options, .outputURL = folder.appendingPathComponent(name)};
}

std::string baseName(const std::vector<Url> &inputs, bool singleInputIsDirectory) {
    std::string name;
    if (inputs.size() == 1) {
        name = inputs.front().lastPathComponent();
        // A dot in a folder's name is part of the name: a folder "site.old" stays whole, while a
        // file "report.pdf" gives "report".
        if (!singleInputIsDirectory) {
            name = stripExtension(name, false);
        }
    } else if (inputs.size() > 1) {
        // Several inputs have no common name, so the folder of the first one lends its own.
        name = inputs.front().deletingLastPathComponent().lastPathComponent();
    }
    name = text::trimmed(name, text::WhiteSpace::whitespaces);
    return name.empty() || name == "/" ? std::string(defaultBaseName) : name;
}

std::string stripExtension(std::string_view name, bool onlyArchiveExtensions) {
    const auto extension = filename::extension(name);
    if (!extension || extension->empty() || (onlyArchiveExtensions && !isArchiveExtension(*extension))) {
        return std::string(name);
    }
    const auto stem = filename::deletingExtension(name);
    // A name that is all extension is kept whole, so the result is empty only for an empty name.
    return std::string(stem.empty() ? name : stem);
}

std::string fileName(std::string_view base, ArchiveFormat format) {
    // Only archive extensions go, so a base such as "v1.2" does not lose its ".2".
    auto stem = stripExtension(base, true);
    if (stem.empty()) {
        stem = defaultBaseName;
    }
    return stem + "." + std::string(preferredExtension(format));
}

std::string fileNameSwitchingTo(std::string_view name, ArchiveFormat format) {
    const auto extension = filename::extension(name);
    if (!extension || !isArchiveExtension(*extension)) {
        return std::string(name);
    }
    return std::string(filename::deletingExtension(name)) + "." + std::string(preferredExtension(format));
}

bool isMacOSMetadata(std::string_view name) {
    return std::ranges::any_of(macOSMetadataPatterns, [name](std::string_view pattern) {
        // A pattern with a final "*" matches by prefix, any other by the whole name, case
        // included.
        return pattern.ends_with('*') ? name.starts_with(pattern.substr(0, pattern.size() - 1)) : name == pattern;
    });
}

bool isPrecompressed(std::string_view extension) {
    return std::ranges::find(precompressedExtensions, text::foldCase(extension)) != precompressedExtensions.end();
}

double precompressedShare(const std::map<std::string, std::int64_t> &bytesByExtension) {
    // Summed in floating point: a share needs no exact total, and forged sizes cannot overflow it.
    double total = 0;
    double precompressed = 0;
    for (const auto &[extension, bytes] : bytesByExtension) {
        total += static_cast<double>(bytes);
        if (isPrecompressed(extension)) {
            precompressed += static_cast<double>(bytes);
        }
    }
    // An empty map or zero sizes give 0 instead of dividing by zero; 300 precompressed bytes of
    // 400 give 0.75.
    return total <= 0 ? 0 : precompressed / total;
}

bool isValidOutputFileName(std::string_view name) {
    const auto trimmed = text::trimmed(name, text::WhiteSpace::whitespaces);
    if (trimmed.empty() || trimmed == "." || trimmed == "..") {
        return false;
    }
    // The explicit length 3 keeps the NUL in the searched set; without it the literal would end
    // before that byte.
    return name.find_first_of(std::string_view("/:\0", 3)) == std::string_view::npos;
}

} // namespace kestro::CreatePlanner
