#include "KestroEngine/ErrorClassifier.h"

#include "ErrorNeedles.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

#include <archive.h>

namespace kestro {

namespace {

using needles::containsAny;
using needles::containsIgnoringCase;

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
    return ArchiveError::engineFailed(EngineID::libarchive, fileSystemError.value(),
                                      std::string(fileSystemError.category().name()) + "#" +
                                          std::to_string(fileSystemError.value()));
}

ArchiveError ErrorClassifier::classify(const LibarchiveFailure &failure, const ClassificationContext &context) {
    const std::string_view message = failure.message;
    if (containsAny(message, {"Passphrase required"}))
        return ArchiveError::passwordRequired(failure.entryName);
    if (containsAny(message, {"Incorrect passphrase"}))
        return ArchiveError::wrongPassword(failure.entryName);
    if (containsAny(message, {"header is encrypted", "Encryption is not supported",
                              "encrypted data is not currently supported", "Unknown encryption flag"}))
        return ArchiveError::unsupportedMethod("encryption");
    if (context.entryIsEncrypted && containsAny(message, {"Huffman", "Invalid"}))
        return ArchiveError::unsupportedMethod("encryption");
    if (containsAny(message, {"Invalid header", "Header CRC", "Damaged", "corrupt", "Invalid central directory",
                              "Invalid end of central directory", "bad header"}))
        return context.volumeSetIsIncomplete() ? missingVolumes(context)
                                               : ArchiveError::damaged(DamageReason::headerCorrupt);
    // A stream filter fails for the whole archive, whichever entry it was reading.
    if (needles::isDamagedStream(message))
        return context.volumeSetIsIncomplete() ? missingVolumes(context) : ArchiveError::crcMismatch(context.fileName);
    if (containsAny(message, {"CRC", "checksum", "bad data"}) || needles::isDamagedEntryData(message)) {
        if (context.volumeSetIsIncomplete())
            return missingVolumes(context);
        if (context.entryIsEncrypted && context.passwordProvided)
            return ArchiveError::wrongPassword(failure.entryName);
        return ArchiveError::crcMismatch(failure.entryName.value_or(context.fileName));
    }
    if (needles::isUnknownCodec(message))
        return ArchiveError::unsupportedMethod(methodName(message));
    // liblzma finds "No progress is possible" only where its input ended before the stream did.
    if (containsAny(message, {"Truncated", "Unexpected end", "Seek error", "premature", "too many bytes", "Unpacker",
                              "No progress is possible"}))
        return context.volumeSetIsIncomplete() ? missingVolumes(context)
                                               : ArchiveError::damaged(DamageReason::unexpectedEOF);
    if (containsAny(message, {"Unrecognized archive format", "not an archive"}))
        return ArchiveError::unsupportedFormat(context.fileName);
    if (containsAny(message, {"Unsupported", "not supported", "unknown compression", "method"}))
        return ArchiveError::unsupportedMethod(methodName(message));
    // A warning that reaches the classifier is one that tells of damage.
    if (failure.code == ARCHIVE_WARN)
        return ArchiveError::damaged(DamageReason::headerCorrupt);
    return classifyByErrno(failure, context);
}

ArchiveError ErrorClassifier::classifyEntry(const LibarchiveFailure &failure, const ClassificationContext &context,
                                            const std::string &entry) {
    ArchiveError error = classify(failure, context);
    if (failure.code == ARCHIVE_WARN && std::holds_alternative<ArchiveError::Damaged>(error.payload()))
        return ArchiveError::crcMismatch(entry);
    return error;
}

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
