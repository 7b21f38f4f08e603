/*
 * Builds archive errors and turns them into user-facing text, diagnostics and a log record. The
 * static factories wrap a payload; the constructor stores it and composes the diagnostics once.
 * For display, `localisationKeyPrefix` picks a key from the payload, the three text methods add
 * `.title`, `.reason` or `.action`, and `subject` supplies the name put into the template. A new
 * payload type therefore needs a `subject` overload and localised texts for all three suffixes.
 */
#include "KestroCore/ArchiveError.h"

#include <utility>

#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"

namespace kestro {
namespace {

// The separator depends on whether any text has been written yet: "a.r00" and "a.r01" give "a.r00,
// a.r01", and an empty list gives "".
std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const auto &name : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += name;
    }
    return text;
}

// The part after the last "/", ignoring trailing ones; "/" stays "/" and an empty path gives "".
std::string lastPathComponent(std::string_view path) {
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? "" : "/";
    }
    // For "/a/b/", `end` is 3, `trimmed` is "/a/b" and its last slash is at 2, which leaves "b".
    const auto trimmed = path.substr(0, end + 1);
    const auto slash = trimmed.find_last_of('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// The name cut at `UnsafePath::longestToldName` bytes, at the start of a UTF-8 character, with an ellipsis.
std::string toldUnsafeName(std::string entry) {
    constexpr std::size_t longest = ArchiveError::UnsafePath::longestToldName;
    if (entry.size() <= longest) {
        return entry;
    }
    std::size_t cut = longest;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands
    // on a first byte. `entry[cut]` is in range because the name is longer than `longest`. The
    // ellipsis comes on top of the limit.
    while (cut > 0 && (static_cast<unsigned char>(entry[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return entry.substr(0, cut) + "\u2026";
}

// The text that the localised templates of each case receive.
std::string subject(const ArchiveError::WrongPassword &payload) {
    return payload.entry.value_or("");
}
std::string subject(const ArchiveError::PasswordRequired &payload) {
    return payload.entry.value_or("");
}
std::string subject(const ArchiveError::CrcMismatch &payload) {
    return payload.entry;
}
std::string subject(const ArchiveError::Damaged &) {
    return "";
}
std::string subject(const ArchiveError::MissingVolume &payload) {
    return joined(payload.names);
}
std::string subject(const ArchiveError::UnsupportedFormat &payload) {
    return payload.hint.value_or("");
}
std::string subject(const ArchiveError::UnsupportedMethod &payload) {
    return payload.method;
}
std::string subject(const ArchiveError::PermissionDenied &payload) {
    return lastPathComponent(payload.path);
}
// Empty because the two sizes are not a name; `failureReason` formats them itself.
std::string subject(const ArchiveError::InsufficientDiskSpace &) {
    return "";
}
std::string subject(const ArchiveError::FileBusy &payload) {
    return lastPathComponent(payload.path);
}
std::string subject(const ArchiveError::NotFound &payload) {
    return lastPathComponent(payload.path);
}
std::string subject(const ArchiveError::UnsafePath &payload) {
    return payload.entry;
}
// The engine's own detail stays out of the localised texts and appears in the diagnostics instead.
std::string subject(const ArchiveError::EngineFailed &) {
    return "";
}
std::string subject(const ArchiveError::Cancelled &) {
    return "";
}

// Payloads without a branch here give the case name alone, so their paths and entry names do not
// reach the diagnostics. An engine's detail starts on a line of its own.
std::string diagnosticsOf(const ArchiveError::Payload &payload, std::string_view caseName) {
    std::string text(caseName);
    if (const auto *missing = std::get_if<ArchiveError::MissingVolume>(&payload)) {
        text += " missing=" + joined(missing->names);
    } else if (const auto *method = std::get_if<ArchiveError::UnsupportedMethod>(&payload)) {
        text += " method=" + method->method;
    } else if (const auto *engine = std::get_if<ArchiveError::EngineFailed>(&payload)) {
        text += " engine=" + std::string(rawValue(engine->engine)) + " code=" + std::to_string(engine->code) + "\n" +
                engine->detail;
    }
    return text;
}

} // namespace

// Members are initialised in declaration order, so `payload_` has to be declared before
// `diagnostics_`, which is computed from it. The parameter has been moved from by then and cannot
// be used in its place.
ArchiveError::ArchiveError(Payload payload)
    : payload_(std::move(payload)), diagnostics_(diagnosticsOf(payload_, caseName())) {}

ArchiveError ArchiveError::wrongPassword(std::optional<std::string> entry) {
    return ArchiveError(WrongPassword{std::move(entry)});
}
ArchiveError ArchiveError::passwordRequired(std::optional<std::string> entry) {
    return ArchiveError(PasswordRequired{std::move(entry)});
}
ArchiveError ArchiveError::crcMismatch(std::string entry) {
    return ArchiveError(CrcMismatch{std::move(entry)});
}
ArchiveError ArchiveError::damaged(DamageReason reason) {
    return ArchiveError(Damaged{reason});
}
ArchiveError ArchiveError::missingVolume(std::vector<std::string> names) {
    return ArchiveError(MissingVolume{std::move(names)});
}
ArchiveError ArchiveError::unsupportedFormat(std::optional<std::string> hint) {
    return ArchiveError(UnsupportedFormat{std::move(hint)});
}
ArchiveError ArchiveError::unsupportedMethod(std::string method) {
    return ArchiveError(UnsupportedMethod{std::move(method)});
}
ArchiveError ArchiveError::permissionDenied(std::string path) {
    return ArchiveError(PermissionDenied{std::move(path)});
}
ArchiveError ArchiveError::insufficientDiskSpace(std::int64_t required, std::int64_t available) {
    return ArchiveError(InsufficientDiskSpace{required, available});
}
ArchiveError ArchiveError::fileBusy(std::string path) {
    return ArchiveError(FileBusy{std::move(path)});
}
ArchiveError ArchiveError::notFound(std::string path) {
    return ArchiveError(NotFound{std::move(path)});
}
ArchiveError ArchiveError::unsafePath(std::string entry) {
    // Shortened before it is stored, so the payload does not hold the full name of a longer entry.
    return ArchiveError(UnsafePath{toldUnsafeName(std::move(entry))});
}
ArchiveError ArchiveError::engineFailed(EngineID engine, std::int32_t code, std::string detail) {
    return ArchiveError(EngineFailed{engine, code, std::move(detail)});
}
ArchiveError ArchiveError::confinementRefused(std::string detail) {
    // A refusal is an engine failure with a code of its own, which lets `localisationKeyPrefix`
    // choose a separate text without another payload type.
    return engineFailed(EngineID::libarchive, EngineFailed::confinementRefusedCode, std::move(detail));
}
ArchiveError ArchiveError::cancelled() {
    return ArchiveError(Cancelled{});
}

bool ArchiveError::abortsWholeJob() const {
    // Each payload type carries its own `abortsWholeJob`; one without it does not compile.
    return std::visit([](const auto &payload) { return payload.abortsWholeJob; }, payload_);
}

std::string ArchiveError::localisationKeyPrefix() const {
    if (const auto *damage = std::get_if<Damaged>(&payload_)) {
        return "error.archive.damaged." + std::string(rawValue(damage->reason));
    }
    // An engine failure that is neither of these two special cases falls through to the key made
    // from the case name.
    if (const auto *engine = std::get_if<EngineFailed>(&payload_)) {
        if (engine->refusedConfinement()) {
            return "error.archive.engineFailed.confinement";
        }
        if (engine->fileTooLarge()) {
            return "error.archive.engineFailed.fileTooLarge";
        }
    }
    return "error.archive." + std::string(caseName());
}

std::string ArchiveError::subjectName() const {
    return std::visit([](const auto &payload) { return subject(payload); }, payload_);
}

std::string ArchiveError::errorDescription() const {
    return L10n::format(localisationKeyPrefix() + ".title", {subjectName()});
}

std::string ArchiveError::failureReason() const {
    if (const auto *space = std::get_if<InsufficientDiskSpace>(&payload_)) {
        return L10n::format(localisationKeyPrefix() + ".reason", {ByteCountFormatter::fileStyle(space->required),
                                                                  ByteCountFormatter::fileStyle(space->available)});
    }
    return L10n::format(localisationKeyPrefix() + ".reason", {subjectName()});
}

std::string ArchiveError::recoverySuggestion() const {
    return L10n::format(localisationKeyPrefix() + ".action", {subjectName()});
}

std::string ArchiveError::diagnostics() const {
    return diagnostics_;
}

LoggedError loggedError(const ArchiveError &error) {
    // The logged code is the payload's position in the variant, so reordering the alternatives
    // changes the codes. No entry name or path goes into the record.
    return LoggedError{"ArchiveError", "KestroCore.ArchiveError", static_cast<long>(error.payload().index())};
}

} // namespace kestro
