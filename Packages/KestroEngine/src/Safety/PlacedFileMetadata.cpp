/*
 * Works out the mode and umask for placed files, leaving the masking to the caller, and sets dates
 * on open files.
 */
#include "PlacedFileMetadata.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace kestro::placedfile {

mode_t permissions(std::uint16_t mode) {
    // A mode of 0 counts as none given; 04555 becomes 0755.
    return mode == 0 ? 0666 : ((mode | 0200) & 0777);
}

mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
        }
    }
    return 022;
}

void setModified(int file, std::optional<std::chrono::system_clock::time_point> modifiedAt) {
    if (!modifiedAt) {
        return;
    }
    const auto sinceEpoch = modifiedAt->time_since_epoch();
    // Rounding down keeps the nanoseconds from going negative before 1970: -0.25 s becomes -1 s
    // and 750,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()),
         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count())},
    };
    ::futimens(file, times);
}

} // namespace kestro::placedfile
