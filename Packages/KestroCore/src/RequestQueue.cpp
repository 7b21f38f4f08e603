#include "KestroCore/RequestQueue.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "KestroSupport/Json.h"
#include "KestroSupport/NoReplaceMove.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view fileExtension = ".json";

std::string fileName(const Uuid &id) {
    return id.text() + std::string(fileExtension);
}

fs::path folderPath(const Url &folder) {
    return fs::path(folder.path());
}

// Compact JSON with sorted keys and every "/" written as "\/". A "/" can stand only inside a JSON string, so
// escaping it everywhere in the text is exact.
std::string wireText(const nlohmann::json &document) {
    const auto compact = json::compactText(document);
    std::string escaped;
    escaped.reserve(compact.size());
    for (const char c : compact) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

void writeFile(const FileSystem &fileSystem, const Url &folder, const std::string &name,
               const nlohmann::json &document) {
    if (const auto error = fileSystem.createFolders(folderPath(folder))) {
        throw std::system_error(error, "creating the queue folder");
    }
    const auto text = wireText(document);
    if (const auto error = fileSystem.replaceAtomically(folderPath(folder) / name, text)) {
        throw std::system_error(error, "writing a queue file");
    }
}

// The folder's names in listing order; none when it cannot be listed.
std::vector<std::string> listNames(const Url &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto entry = fs::directory_iterator(folderPath(folder), error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    return names;
}

// The entry's own modification date (a link's, not its target's); the distant past when it cannot be read, so
// that an unreadable entry counts as old.
Date modificationDate(const fs::path &path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return distantPast();
    }
    const auto sinceEpoch =
        std::chrono::seconds(status.st_mtim.tv_sec) +
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    return Date(sinceEpoch);
}

void removeIgnoringErrors(const fs::path &path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

RequestQueue::RequestQueue(const Url &container, const FileSystem &fileSystem)
    : requestsDirectory_(container.appendingPathComponent("requests", true)),
      processedDirectory_(container.appendingPathComponent("processed", true)),
      resultsDirectory_(container.appendingPathComponent("results", true)), fileSystem_(&fileSystem) {}

void RequestQueue::enqueue(const ActionRequest &request) const {
    writeFile(*fileSystem_, requestsDirectory_, fileName(request.id), nlohmann::json(request));
}

void RequestQueue::store(const ActionResult &result) const {
    writeFile(*fileSystem_, resultsDirectory_, fileName(result.requestID), nlohmann::json(result));
}

std::optional<ActionRequest> RequestQueue::load(const Uuid &id, Date now) const {
    const auto path = folderPath(requestsDirectory_) / fileName(id);
    auto request = read(path).request;
    if (request && request->isExpired(now)) {
        removeIgnoringErrors(path);
        return std::nullopt;
    }
    return request;
}

std::vector<ActionRequest> RequestQueue::pending(Date now) const {
    std::vector<ActionRequest> live;
    for (const auto &name : listNames(requestsDirectory_)) {
        if (!name.ends_with(fileExtension)) {
            continue;
        }
        const auto path = folderPath(requestsDirectory_) / name;
        auto [request, undecodable] = read(path);
        if (undecodable || (request && request->isExpired(now))) {
            removeIgnoringErrors(path);
        }
        if (request && !request->isExpired(now)) {
            live.push_back(std::move(*request));
        }
    }
    std::ranges::stable_sort(live, {}, &ActionRequest::createdAt);
    return live;
}

bool RequestQueue::claim(const ActionRequest &request) const {
    // A failure here shows up as a failed move below.
    fileSystem_->createFolders(folderPath(processedDirectory_));
    const auto claimed = folderPath(processedDirectory_) / fileName(request.id);
    if (moveNoReplace(folderPath(requestsDirectory_) / fileName(request.id), claimed, *fileSystem_)) {
        return false;
    }
    // The writer may have replaced the file since it was loaded; only the request that was judged may run.
    return read(claimed).request == request;
}

void RequestQueue::purge(std::chrono::seconds olderThan, Date now) const {
    for (const auto *folder : {&processedDirectory_, &resultsDirectory_}) {
        for (const auto &name : listNames(*folder)) {
            const auto path = folderPath(*folder) / name;
            if (now - modificationDate(path) > olderThan) {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        }
    }
}

// A file whose request names another id is treated as undecodable: a claim looks a request up by its id and
// would otherwise move a different request's file.
RequestQueue::ReadOutcome RequestQueue::read(const fs::path &file) const {
    std::string text;
    if (const auto error = fileSystem_->readFile(file, text)) {
        // A link, a folder or another item that is no regular file never holds a request.
        const bool neverReadable = error == std::errc::too_many_symbolic_link_levels ||
                                   error == std::errc::is_a_directory || error == std::errc::invalid_argument;
        return {std::nullopt, neverReadable};
    }
    try {
        auto request = nlohmann::json::parse(text).get<ActionRequest>();
        if (fileName(request.id) != file.filename().string()) {
            return {std::nullopt, true};
        }
        return {std::move(request), false};
    } catch (const nlohmann::json::exception &) {
        return {std::nullopt, true};
    } catch (const JsonDecodeError &) {
        return {std::nullopt, true};
    }
}

} // namespace kestro
