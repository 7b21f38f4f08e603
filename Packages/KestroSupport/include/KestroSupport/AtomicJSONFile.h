#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "KestroSupport/Date.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Json.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Url.h"

namespace kestro {

// Why an existing JSON file could not be loaded. `detail` helps a developer; log lines show only `loggedError`.
struct JSONLoadError {
    enum class Reason { unreadable, invalidJSON, unexpectedValue };
    Reason reason = Reason::unreadable;
    std::error_code readError; // set when `unreadable`
    std::string detail;
};

// An unreadable file logs its operating-system error; undecodable ones "JSONLoadError json#1" (not JSON at all)
// or "#2" (JSON of another shape).
LoggedError loggedError(const JSONLoadError &error);

template <class Value> struct LoadedJSON {
    Value value;
};
struct CorruptJSON {
    std::optional<Url> backupURL; // where the file was moved; none when it stayed in place
    JSONLoadError underlying;
};
struct MissingJSON {};

// The file is there but could not be read now (no permission, a symbolic link, no file descriptor left): it is left
// in place, as nothing says that it is damaged.
struct UnreadableJSON {
    std::error_code error;
};

template <class Value> using JSONLoadResult = std::variant<LoadedJSON<Value>, CorruptJSON, MissingJSON, UnreadableJSON>;

// The untyped half of `AtomicJSONFile`: bytes on disk, setting corrupt files aside, logging.
class RawJSONFile {
public:
    using Clock = std::function<Date()>;

    // `fileSystem` must outlive the file.
    RawJSONFile(Url url, Log log, const FileSystem &fileSystem, Clock clock);

    const Url &url() const { return url_; }
    const Log &log() const { return log_; }

    // Logs an `UnreadableJSON` outcome.
    std::variant<nlohmann::json, JSONLoadError, MissingJSON, UnreadableJSON> read() const;
    // Renames the file to "<name>.corrupt-<UTC time with '-' for ':'>" without ever replacing an earlier backup,
    // and logs the failure.
    CorruptJSON setAside(JSONLoadError error) const;
    // Throws std::filesystem::filesystem_error, or the encoder's error for text that JSON cannot hold.
    void write(const nlohmann::json &document) const;

private:
    Url url_;
    Log log_;
    const FileSystem *fileSystem_;
    Clock clock_;
};

// A configuration file holding one `Value` as pretty-printed JSON with sorted keys. Saving replaces the file in one
// step; loading never fails and moves a corrupt file aside before reporting it.
template <class Value> class AtomicJSONFile {
public:
    AtomicJSONFile(Url url, Log log, const FileSystem &fileSystem = FileSystem::standard(),
                   RawJSONFile::Clock clock = &kestro::now)
        : file_(std::move(url), log, fileSystem, std::move(clock)) {}

    const Url &url() const { return file_.url(); }
    const Log &log() const { return file_.log(); }

    JSONLoadResult<Value> load() const {
        auto document = file_.read();
        if (std::holds_alternative<MissingJSON>(document)) {
            return MissingJSON{};
        }
        if (auto *unreadable = std::get_if<UnreadableJSON>(&document)) {
            return *unreadable;
        }
        if (auto *error = std::get_if<JSONLoadError>(&document)) {
            return file_.setAside(std::move(*error));
        }
        try {
            return LoadedJSON<Value>{std::get<nlohmann::json>(document).template get<Value>()};
        } catch (const nlohmann::json::exception &error) {
            return file_.setAside({JSONLoadError::Reason::unexpectedValue, {}, error.what()});
        } catch (const JsonDecodeError &error) {
            return file_.setAside({JSONLoadError::Reason::unexpectedValue, {}, error.what()});
        }
    }

    void save(const Value &value) const { file_.write(nlohmann::json(value)); }

private:
    RawJSONFile file_;
};

} // namespace kestro
