/*
 * Reads one JSON file into four distinct outcomes, moves a corrupt file aside, and writes a
 * document back. Reading never changes the file: a caller that gets a `JSONLoadError` decides
 * whether to hand it to `setAside`, while `UnreadableJSON` marks a failure that may pass, so the
 * file stays where it is.
 */
#include "KestroSupport/AtomicJSONFile.h"

#include <algorithm>
#include <filesystem>

namespace kestro {

LoggedError loggedError(const JSONLoadError &error) {
    switch (error.reason) {
    case JSONLoadError::Reason::unreadable:
        return loggedError(error.readError);
    case JSONLoadError::Reason::invalidJSON:
        return {"JSONLoadError", "json", 1};
    case JSONLoadError::Reason::unexpectedValue:
        return {"JSONLoadError", "json", 2};
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return {"JSONLoadError", "json", 0};
}

// Only the address of `fileSystem` is kept, so it must outlive this object.
RawJSONFile::RawJSONFile(Url url, Log log, const FileSystem &fileSystem, Clock clock)
    : url_(std::move(url)), log_(log), fileSystem_(&fileSystem), clock_(std::move(clock)) {}

std::variant<nlohmann::json, JSONLoadError, MissingJSON, UnreadableJSON> RawJSONFile::read() const {
    const std::filesystem::path path = url_.path();
    if (fileSystem_->kind(path) == FileSystem::ItemKind::none) {
        return MissingJSON{};
    }
    std::string contents;
    if (const auto error = fileSystem_->readFile(path, contents)) {
        // The file can vanish between the `kind` check and the read; that counts as missing too.
        if (error == std::errc::no_such_file_or_directory) {
            return MissingJSON{};
        }
        // A folder or another item that is no file can never be read as one; anything else may pass.
        if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
            return JSONLoadError{JSONLoadError::Reason::unreadable, error, error.message()};
        }
        log_.error("Cannot read " + path.filename().string() + "; left in place", loggedError(error));
        return UnreadableJSON{error};
    }
    try {
        return nlohmann::json::parse(contents);
    } catch (const nlohmann::json::parse_error &error) {
        return JSONLoadError{JSONLoadError::Reason::invalidJSON, {}, error.what()};
    }
}

// In the backup name a time of 10:20:30 becomes 10-20-30. When the rename fails, a taken backup
// name included, the result carries no URL.
CorruptJSON RawJSONFile::setAside(JSONLoadError error) const {
    const std::filesystem::path path = url_.path();
    auto stamp = formatIso8601(clock_());
    std::ranges::replace(stamp, ':', '-');
    const auto backup = path.parent_path() / (path.filename().string() + ".corrupt-" + stamp);

    std::optional<Url> backupURL;
    if (!fileSystem_->renameNoReplace(path, backup)) {
        backupURL = Url::fileUrl(backup.string());
    }
    log_.error("Corrupt JSON at " + path.filename().string() +
                   "; moved aside: " + (backupURL ? backup.filename().string() : "failed"),
               loggedError(error));
    // `error` is moved only here because the log call above still reads it.
    return {std::move(backupURL), std::move(error)};
}

// Throws `filesystem_error` when either step fails; the parent folder must exist before the
// replacement.
void RawJSONFile::write(const nlohmann::json &document) const {
    const std::filesystem::path path = url_.path();
    if (const auto error = fileSystem_->createFolders(path.parent_path())) {
        throw std::filesystem::filesystem_error("cannot create folder", path.parent_path(), error);
    }
    const auto text = json::prettyText(document);
    if (const auto error = fileSystem_->replaceAtomically(path, text)) {
        throw std::filesystem::filesystem_error("cannot save file", path, error);
    }
}

} // namespace kestro
