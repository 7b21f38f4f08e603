/*
 * Works out which files the tool has to read and builds the command line that starts it through a
 * launcher program. The reach comes from reading, callers may add list files or a writable folder
 * to it, and arguments then turns it into options placed ahead of the tool's own command.
 */
#include "KestroEngine/SevenZipLauncher.h"

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "KestroEngine/SevenZipLocator.h"

namespace kestro {

namespace {

// A first piece of a split file as the tool recognises one: its name ends in "aa" (the names `split` gives) or "01".
bool isFirstPiece(std::string_view name) {
    return name.size() > 2 && (name.ends_with("aa") || name.ends_with("AA") || name.ends_with("01"));
}

// The name of the piece after `name`, counting its last two letters or digits up ("x_az", "x_ba"; "x.09", "x.10");
// nothing after "zz" or "99".
std::optional<std::string> nextPiece(std::string name) {
    // Needs at least two characters, or size() - 2 wraps; isFirstPiece asks for three. A character
    // at its end is reset and carries to the one before it.
    for (auto position = name.size(); position-- > name.size() - 2;) {
        char &character = name[position];
        const char last = std::isdigit(static_cast<unsigned char>(character)) ? '9' : character == 'Z' ? 'Z' : 'z';
        if (character != last) {
            ++character;
            return name;
        }
        // Goes back to the start of the same case: 'z' - 25 is 'a' and 'Z' - 25 is 'A'.
        character = last == '9' ? '0' : static_cast<char>(last - 25);
    }
    return std::nullopt;
}

} // namespace

SevenZipLauncher::Reach SevenZipLauncher::reading(const ArchiveSource &source) {
    Reach reach;
    for (const auto &url : source.urls) {
        reach.readable.push_back(url.path());
    }
    const std::filesystem::path first = source.primaryURL().path();
    const std::string name = first.filename().string();
    if (source.volumeSet || !isFirstPiece(name)) {
        return reach;
    }
    std::error_code error;
    // Stops at the first gap: with x_aa, x_ab and x_ad on disk, x_ad is not added.
    for (auto next = nextPiece(name); next && std::filesystem::is_regular_file(first.parent_path() / *next, error);
         next = nextPiece(*next)) {
        reach.readable.push_back(first.parent_path() / *next);
    }
    return reach;
}

std::filesystem::path SevenZipLauncher::executable() {
    // A variable set to an empty string counts as not set.
    if (const char *overridden = std::getenv(std::string(overrideEnvironmentKey).c_str());
        overridden != nullptr && *overridden != '\0') {
        return overridden;
    }
    return SevenZipLocator::mainBundleRoot() / helperRelativePath;
}

std::vector<std::string> SevenZipLauncher::arguments(const Reach &reach, const std::filesystem::path &tool,
                                                     const std::vector<std::string> &toolArguments) {
    std::vector<std::string> arguments;
    for (const auto &path : reach.readable) {
        arguments.insert(arguments.end(), {"--read", path.string()});
    }
    if (reach.writable) {
        arguments.insert(arguments.end(), {"--write", reach.writable->string()});
    }
    // The double dash separates the launcher's options from the tool's command, whose arguments
    // may start with dashes too.
    arguments.insert(arguments.end(), {"--", tool.string()});
    arguments.insert(arguments.end(), toolArguments.begin(), toolArguments.end());
    return arguments;
}

} // namespace kestro
