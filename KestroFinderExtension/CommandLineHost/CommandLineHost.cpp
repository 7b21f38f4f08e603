/*
 * Runs one menu or invoke command from the shell. The arguments are checked first, then the paths
 * become file URLs, and only then is a FinderSync built and asked for its menu for that selection.
 * The menu command prints the items as JSON; invoke looks up its action among the same items,
 * performs it and prints the id of the request. Results go to one stream and complaints to the
 * other, so a script can read the output alone.
 */
#include "CommandLineHost.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestroCore/FinderMenuKind.h"
#include "KestroFinderExtension/FinderSync.h"
#include "KestroFinderExtension/ProcessProgramLauncher.h"
#include "KestroSupport/AppGroup.h"
#include "KestroSupport/SessionBusNotifications.h"

namespace kestro {

namespace {

// The exit statuses, as the README lists them.
constexpr int successStatus = 0;
constexpr int failedStatus = 1;
constexpr int badArgumentsStatus = 2;
constexpr int usageStatus = 64;

void printUsage(std::ostream &stream) {
    stream << "usage: kestro-finder-extension menu PATH...\n"
              "       kestro-finder-extension invoke ACTION PATH...\n"
              "ACTION is an action's name (extractHere) or its identifier (archive.extractHere).\n";
}

// The enumeration's own names, which scripts find easier to write than the identifiers.
std::optional<FinderAction> actionNamed(std::string_view name) {
    using enum FinderAction;
    // The count must match the entries: a spare one would have an empty name, which an empty
    // ACTION would match.
    static constexpr std::array<std::pair<std::string_view, FinderAction>, 16> names{{
        {"openInKestro", openInKestro},
        {"extractHere", extractHere},
        {"extractToFolder", extractToFolder},
        {"extractFiles", extractFiles},
        {"testArchive", testArchive},
        {"batchExtract", batchExtract},
        {"compressZip", compressZip},
        {"compress7z", compress7z},
        {"compressTo", compressTo},
        {"encryptCompress", encryptCompress},
        {"splitVolumes", splitVolumes},
        {"advancedCompress", advancedCompress},
        {"batchCompress", batchCompress},
        {"splitFile", splitFile},
        {"joinFiles", joinFiles},
        {"openSettings", openSettings},
    }};
    for (const auto &[candidate, action] : names) {
        if (candidate == name) {
            return action;
        }
    }
    // Anything else is tried as an identifier, such as archive.extractHere.
    return enumFromRaw<FinderAction>(name);
}

// The program's executable stands next to this one.
std::filesystem::path programBesideThisExecutable() {
    // The link names the running executable itself, whatever the working folder or the search
    // path: /opt/k/kestro-finder-extension gives /opt/k/kestro. If it can't be read, the path is
    // empty.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path() / "kestro";
}

// A missing session bus gives null instead of ending the run; other exceptions pass on to the
// caller.
std::unique_ptr<DistributedNotifications> sessionBus() {
    try {
        return std::make_unique<SessionBusNotifications>();
    } catch (const NotificationBusUnavailable &) {
        return nullptr;
    }
}

// A path on the command line as a file URL, marked as a folder when it is one; none when it cannot be resolved (an
// empty path, or a relative one once the working folder is gone).
std::optional<Url> urlOf(const std::string &argument) {
    std::error_code error;
    const auto path = std::filesystem::absolute(argument, error);
    if (argument.empty() || error) {
        return std::nullopt;
    }
    // The path is normalised as text, without following links: from /data/in, "../out/./a.zip"
    // becomes /data/out/a.zip. A path that doesn't exist still gets a URL, as a plain file, since
    // is_directory then just returns false.
    return Url::fileUrl(path.lexically_normal().string(), std::filesystem::is_directory(path, error));
}

} // namespace

int runCommandLine(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        printUsage(out);
        return successStatus;
    }
    // Both commands need at least one path, hence two arguments for menu and three for invoke.
    const bool isMenu = arguments.size() >= 2 && arguments[0] == "menu";
    const bool isInvoke = arguments.size() >= 3 && arguments[0] == "invoke";
    if (!isMenu && !isInvoke) {
        printUsage(err);
        return usageStatus;
    }
    std::optional<FinderAction> action;
    // The assignment is intended: the name is looked up only for invoke, and from here on an
    // invoke always has an action.
    if (isInvoke && !(action = actionNamed(arguments[1]))) {
        err << "kestro-finder-extension: unknown action " << arguments[1] << "\n";
        printUsage(err);
        return usageStatus;
    }

    std::vector<Url> urls;
    // Paths start after "menu", or after "invoke" and its action. The first one that can't be
    // resolved ends the run before any request is made.
    for (auto path = arguments.begin() + (isMenu ? 1 : 2); path != arguments.end(); ++path) {
        const auto url = urlOf(*path);
        if (!url) {
            err << "kestro-finder-extension: cannot resolve the path \"" << *path << "\"\n";
            return badArgumentsStatus;
        }
        urls.push_back(*url);
    }

    // The extension gets a raw pointer to the notifications and a reference to the host, so both
    // are declared before it and destroyed after it.
    const auto notifications = sessionBus();
    CommandLineHost host;
    FinderSync extension(host, {AppGroup::containerURL(),
                                notifications.get(),
                                {},
                                std::make_shared<ProcessProgramLauncher>(programBesideThisExecutable()),
                                KESTRO_BUILD_VERSION});
    // Built for invoke as well, so that it can perform only what menu would list for the same
    // paths.
    const auto menu = extension.menu(static_cast<int>(FinderMenuKind::contextualMenuForItems), urls);

    if (isMenu) {
        auto items = nlohmann::json::array();
        // No menu at all prints an empty array and still counts as success.
        for (const HostMenuItem &item : menu.value_or(std::vector<HostMenuItem>{})) {
            items.push_back({{"title", item.title}, {"action", rawValue(item.action)}, {"tag", item.tag}});
        }
        // Titles carry file names, which need not be UTF-8.
        out << items.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return successStatus;
    }
    const auto offered = menu.value_or(std::vector<HostMenuItem>{});
    // Takes the first item with this action; the item is passed on whole, as the menu made it.
    const auto item = std::ranges::find(offered, *action, &HostMenuItem::action);
    if (item == offered.end()) {
        err << "kestro-finder-extension: " << rawValue(*action) << " is not offered for this selection\n";
        return badArgumentsStatus;
    }
    // No id means that the request wasn't written, which has its own status so that scripts can
    // tell it from bad arguments.
    const auto id = extension.performAction(*item);
    if (!id) {
        err << "kestro-finder-extension: the request could not be written\n";
        return failedStatus;
    }
    out << id->text() << "\n";
    return successStatus;
}

} // namespace kestro
