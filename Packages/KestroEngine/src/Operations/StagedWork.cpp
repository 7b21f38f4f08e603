#include "StagedWork.h"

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

ArchiveError asArchiveError(std::exception_ptr error, const std::string &path, const DiskSpace::Room &room) {
    ArchiveError archiveError = asArchiveError(std::move(error), path);
    if (archiveError == ArchiveError::insufficientDiskSpace(0, 0)) {
        return room.filledUp();
    }
    return archiveError;
}

} // namespace kestro
