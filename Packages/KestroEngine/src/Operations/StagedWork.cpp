/*
 * Turns whatever a staged operation threw into an `ArchiveError` and, for a full disk, adds
 * figures taken from the space that the staging folder occupies.
 */
#include "StagedWork.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"

namespace kestro {

ArchiveError asArchiveError(std::exception_ptr error, const std::string &path) {
    try {
        std::rethrow_exception(error);
    } catch (const ArchiveError &archiveError) {
        return archiveError;
    } catch (const JobCancelled &) {
        return ArchiveError::cancelled();
    } catch (const std::system_error &systemError) {
        return ErrorClassifier::classify(systemError.code(), path);
    } catch (...) {
        return ErrorClassifier::classify(std::make_error_code(std::errc::io_error), path);
    }
}

ArchiveError asArchiveError(std::exception_ptr error, const std::string &path, const DiskSpace::Room &room,
                            std::int64_t written) {
    ArchiveError archiveError = asArchiveError(std::move(error), path);
    if (archiveError == ArchiveError::insufficientDiskSpace(0, 0)) {
        // With 1000 bytes needed and 400 already allocated, `filledUp` gets 400 and 600.
        return room.filledUp(written, room.needed - written);
    }
    return archiveError;
}

std::int64_t allocatedBelow(const std::string &folder) {
    std::int64_t allocated = 0;
    std::error_code failed;
    // The error-code overloads keep the walk from throwing while another error is being handled; a
    // failure ends it with the sum so far, which is 0 if the folder cannot be opened.
    for (std::filesystem::recursive_directory_iterator item(folder, failed), end; !failed && item != end;
         item.increment(failed)) {
        struct stat status {};
        if (::lstat(item->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            // `st_blocks` counts units of 512 bytes whatever the file system's block size, so 8
            // blocks add 4096 even if the file holds a single byte.
            allocated += static_cast<std::int64_t>(status.st_blocks) * 512;
        }
    }
    return allocated;
}

} // namespace kestro
