/*
 * Turns failures from libarchive and the file system into the program's own `ArchiveError`. A
 * libarchive failure is judged by its message first, then by its warning status and last by its
 * errno, since the text tells most about the cause. Damage that a missing volume could explain is
 * reported as the missing volume. What no rule recognises becomes an `engineFailed` that keeps the
 * code, so that nothing is dropped silently.
 */
#include "KestroEngine/ErrorClassifier.h"

#include "ErrorNeedles.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <variant>

#include <archive.h>

namespace kestro {

namespace {

// Dereferences `volumeSet` unchecked, so it may be called only once `volumeSetIsIncomplete()` has
// held.
ArchiveError missingVolumes(const ClassificationContext &context) {
    return ArchiveError::missingVolume(context.volumeSet->missing);
}

// The errno values that both libarchive failures and file-system errors name: a refusal, an absence, a busy file.
std::optional<ArchiveError> pathError(int code, const std::string &path) {
    switch (code) {
    case EPERM:
    case EACCES:
        return ArchiveError::permissionDenied(path);
    case ENOENT:
        return ArchiveError::notFound(path);
    case EBUSY:
    case ETXTBSY:
        return ArchiveError::fileBusy(path);
    default:
        return std::nullopt;
    }
}

// The last resort for a libarchive failure. The error names the entry if the failure has one,
// otherwise the archive file.
ArchiveError classifyByErrno(const LibarchiveFailure &failure, const ClassificationContext &context) {
    if (auto error = pathError(failure.errnoCode, failure.entryName.value_or(context.fileName))) {
        return std::move(*error);
    }
    return ArchiveError::engineFailed(EngineID::libarchive, failure.code, failure.message);
}

std::optional<ArchiveError> classifyFileSystemErrno(int code, const std::string &path) {
    switch (code) {
    case EROFS:
        return ArchiveError::permissionDenied(path);
    case ENOSPC:
    case EDQUOT:
        // An errno value carries no sizes, so both figures are zero.
        return ArchiveError::insufficientDiskSpace(0, 0);
    default:
        return pathError(code, path);
    }
}

} // namespace

ArchiveError ErrorClassifier::classify(const std::error_code &fileSystemError, const std::string &path) {
    // Only errno values are read as such: the same number in another category means something else. On Linux the
    // system category's values are errno values.
    const auto &category = fileSystemError.category();
    if (category == std::generic_category() || category == std::system_category()) {
        if (auto error = classifyFileSystemErrno(fileSystemError.value(), path)) {
            return std::move(*error);
        }
    }
    // The category's name keeps equal numbers apart: value 5 in the generic category gives
    // "generic#5".
    return ArchiveError::engineFailed(EngineID::libarchive, fileSystemError.value(),
                                      std::string(fileSystemError.category().name()) + "#" +
                                          std::to_string(fileSystemError.value()));
}

ArchiveError ErrorClassifier::classify(const LibarchiveFailure &failure, const ClassificationContext &context) {
    const std::string_view message = failure.message;
    // Wraps only the kinds of damage that an absent volume can cause. Password, method and limit
    // errors bypass it, because finding the volume would not cure them.
    const auto unlessVolumesMissing = [&context](ArchiveError error) {
        return context.volumeSetIsIncomplete() ? missingVolumes(context) : std::move(error);
    };
    using needles::LibarchiveSays;
    switch (needles::libarchiveSays(message, context.entryIsEncrypted)) {
    case LibarchiveSays::passwordRequired:
        return ArchiveError::passwordRequired(failure.entryName);
    case LibarchiveSays::wrongPassword:
        return ArchiveError::wrongPassword(failure.entryName);
    case LibarchiveSays::encryptionUnsupported:
    // Comes back only for an encrypted entry, so blaming the encryption is sound here.
    case LibarchiveSays::undecodableIfEncrypted:
        return ArchiveError::unsupportedMethod("encryption");
    case LibarchiveSays::headerDamaged:
        return unlessVolumesMissing(ArchiveError::damaged(DamageReason::headerCorrupt));
    case LibarchiveSays::exceedsLimits:
        return ArchiveError::damaged(DamageReason::exceedsLimits);
    case LibarchiveSays::streamDamaged:
        // Names the archive file even when the failure carries an entry, because a stream filter's
        // damage belongs to the whole archive.
        return unlessVolumesMissing(ArchiveError::crcMismatch(context.fileName));
    case LibarchiveSays::dataDamaged:
        // A wrong password can decrypt to garbage that only fails the later check, so bad data in
        // an encrypted entry is blamed on the password. Without a password, or with volumes
        // missing, that conclusion does not hold and the damage is told below.
        if (context.entryIsEncrypted && context.passwordProvided && !context.volumeSetIsIncomplete())
            return ArchiveError::wrongPassword(failure.entryName);
        return unlessVolumesMissing(ArchiveError::crcMismatch(failure.entryName.value_or(context.fileName)));
    case LibarchiveSays::splitAcrossCabinets:
        return ArchiveError::unsupportedMethod("multivolume cabinet");
    case LibarchiveSays::unknownCodec:
    case LibarchiveSays::methodUnsupported:
        return ArchiveError::unsupportedMethod(methodName(message));
    case LibarchiveSays::endsEarly:
        return unlessVolumesMissing(ArchiveError::damaged(DamageReason::unexpectedEOF));
    case LibarchiveSays::notAnArchive:
        return ArchiveError::unsupportedFormat(context.fileName);
    case LibarchiveSays::nothingKnown:
        break;
    }
    // A warning that reaches the classifier is one that tells of damage.
    if (failure.code == ARCHIVE_WARN)
        return ArchiveError::damaged(DamageReason::headerCorrupt);
    return classifyByErrno(failure, context);
}

// Differs from `classify` only for warnings: one that comes out as `Damaged` is narrowed to a
// checksum mismatch of `entry`. A missing volume, a wrong password or any other result passes
// through unchanged.
ArchiveError ErrorClassifier::classifyEntry(const LibarchiveFailure &failure, const ClassificationContext &context,
                                            const std::string &entry) {
    ArchiveError error = classify(failure, context);
    if (failure.code == ARCHIVE_WARN && std::holds_alternative<ArchiveError::Damaged>(error.payload()))
        return ArchiveError::crcMismatch(entry);
    return error;
}

// Takes the text between the first "(" and the next ")": in "method (lzma)" they stand at 7 and
// 12, so four characters from 8 give "lzma". Without such a pair the whole message serves as the
// name.
std::string ErrorClassifier::methodName(std::string_view message) {
    const auto open = message.find('(');
    if (open == std::string_view::npos)
        return std::string(message);
    const auto close = message.find(')', open + 1);
    if (close == std::string_view::npos)
        return std::string(message);
    return std::string(message.substr(open + 1, close - open - 1));
}

} // namespace kestro
