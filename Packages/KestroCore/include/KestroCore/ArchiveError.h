#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "KestroCore/DamageReason.h"
#include "KestroCore/EngineID.h"
#include "KestroSupport/Log.h"

namespace kestro {

// The one error of archive work. Operations throw it; per-entry problems carry it in the job's failure records.
// Each case has a payload type below, and a factory named after the case (`ArchiveError::wrongPassword()`).
// The cases' order is fixed: it is each case's code in logs.
class ArchiveError : public std::exception {
public:
    // The password does not open the archive or the named entry.
    struct WrongPassword {
        std::optional<std::string> entry;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const WrongPassword &) const = default;
    };
    // The archive or the named entry is encrypted and no password was given.
    struct PasswordRequired {
        std::optional<std::string> entry;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const PasswordRequired &) const = default;
    };
    // The entry's data failed its checksum.
    struct CrcMismatch {
        std::string entry;
        static constexpr bool abortsWholeJob = false;
        bool operator==(const CrcMismatch &) const = default;
    };
    struct Damaged {
        DamageReason reason;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const Damaged &) const = default;
    };
    // The missing parts of a multi-volume set, in part order.
    struct MissingVolume {
        std::vector<std::string> names;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const MissingVolume &) const = default;
    };
    // The file is not an archive that can be read.
    struct UnsupportedFormat {
        std::optional<std::string> hint;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const UnsupportedFormat &) const = default;
    };
    // An entry's compression or encryption method that the backend cannot decode.
    struct UnsupportedMethod {
        std::string method;
        static constexpr bool abortsWholeJob = false;
        bool operator==(const UnsupportedMethod &) const = default;
    };
    struct PermissionDenied {
        std::string path;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const PermissionDenied &) const = default;
    };
    // Bytes needed and bytes free at the destination.
    struct InsufficientDiskSpace {
        std::int64_t required = 0;
        std::int64_t available = 0;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const InsufficientDiskSpace &) const = default;
    };
    // The path is in use.
    struct FileBusy {
        std::string path;
        static constexpr bool abortsWholeJob = false;
        bool operator==(const FileBusy &) const = default;
    };
    struct NotFound {
        std::string path;
        static constexpr bool abortsWholeJob = true;
        bool operator==(const NotFound &) const = default;
    };
    // An entry whose path would leave the destination or is otherwise unsafe. A name longer than `longestToldName`
    // bytes is told by its beginning and an ellipsis: the failure that carries the error names the entry whole, and
    // an archive may hold a great many such names, each of which then costs its bytes once.
    struct UnsafePath {
        std::string entry;
        static constexpr std::size_t longestToldName = 255;
        static constexpr bool abortsWholeJob = false;
        bool operator==(const UnsafePath &) const = default;
    };
    // A backend failure that no other case describes, with the backend's own code and message.
    struct EngineFailed {
        EngineID engine;
        std::int32_t code = 0;
        std::string detail;
        static constexpr bool abortsWholeJob = false;
        // libarchive's code when its confined worker could not be confined on this system and decoded nothing.
        static constexpr std::int32_t confinementRefusedCode = 3;
        bool refusedConfinement() const { return engine == EngineID::libarchive && code == confinementRefusedCode; }
        // libarchive's code when a file is larger than the destination's file system holds (or than the process may
        // write): the system's own error number, which the file-system error carries.
        static constexpr std::int32_t fileTooLargeCode = EFBIG;
        bool fileTooLarge() const { return engine == EngineID::libarchive && code == fileTooLargeCode; }
        bool operator==(const EngineFailed &) const = default;
    };
    // The user or the system cancelled the job.
    struct Cancelled {
        static constexpr bool abortsWholeJob = true;
        bool operator==(const Cancelled &) const = default;
    };

    using Payload = std::variant<WrongPassword, PasswordRequired, CrcMismatch, Damaged, MissingVolume,
                                 UnsupportedFormat, UnsupportedMethod, PermissionDenied, InsufficientDiskSpace,
                                 FileBusy, NotFound, UnsafePath, EngineFailed, Cancelled>;

    // The case names, in the order of `Payload`.
    static constexpr std::array<std::string_view, 14> allCaseNames{
        "wrongPassword",         "passwordRequired",  "crcMismatch",       "damaged",
        "missingVolume",         "unsupportedFormat", "unsupportedMethod", "permissionDenied",
        "insufficientDiskSpace", "fileBusy",          "notFound",          "unsafePath",
        "engineFailed",          "cancelled"};
    static_assert(allCaseNames.size() == std::variant_size_v<Payload>);

    explicit ArchiveError(Payload payload);

    static ArchiveError wrongPassword(std::optional<std::string> entry = std::nullopt);
    static ArchiveError passwordRequired(std::optional<std::string> entry = std::nullopt);
    static ArchiveError crcMismatch(std::string entry);
    static ArchiveError damaged(DamageReason reason);
    static ArchiveError missingVolume(std::vector<std::string> names);
    static ArchiveError unsupportedFormat(std::optional<std::string> hint = std::nullopt);
    static ArchiveError unsupportedMethod(std::string method);
    static ArchiveError permissionDenied(std::string path);
    static ArchiveError insufficientDiskSpace(std::int64_t required, std::int64_t available);
    static ArchiveError fileBusy(std::string path);
    static ArchiveError notFound(std::string path);
    static ArchiveError unsafePath(std::string entry);
    static ArchiveError engineFailed(EngineID engine, std::int32_t code, std::string detail);
    // The archive worker could not be confined; `detail` says why in the worker's words.
    static ArchiveError confinementRefused(std::string detail);
    static ArchiveError cancelled();

    const Payload &payload() const { return payload_; }

    // The case's name whatever its payload ("damaged" for every reason).
    std::string_view caseName() const { return allCaseNames[payload_.index()]; }
    // Whether the failure ends the whole job (true) or is recorded against one entry while the job goes on.
    bool abortsWholeJob() const;

    // Localised texts, always present: the title, the reason and the suggested action.
    std::string errorDescription() const;
    std::string failureReason() const;
    std::string recoverySuggestion() const;

    // Unlocalised one-line form for reports and logs: the case name, plus details for missingVolume,
    // unsupportedMethod and engineFailed (whose detail follows on a second line).
    std::string diagnostics() const;
    const char *what() const noexcept override { return diagnostics_.c_str(); }

    bool operator==(const ArchiveError &other) const { return payload_ == other.payload_; }

private:
    std::string localisationKeyPrefix() const;
    std::string subjectName() const;

    Payload payload_;
    std::string diagnostics_;
};

// Logged as type "ArchiveError", domain "KestroCore.ArchiveError" and the case's position as the code.
LoggedError loggedError(const ArchiveError &error);

} // namespace kestro
