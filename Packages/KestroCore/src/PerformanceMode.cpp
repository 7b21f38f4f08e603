/*
 * Builds localisation keys from a mode's raw value; the footer key extends the title key.
 */
#include "KestroCore/PerformanceMode.h"

namespace kestro {

std::string titleKey(PerformanceMode mode) {
    return "perf.mode." + std::string(rawValue(mode));
}

std::string footerKey(PerformanceMode mode) {
    return titleKey(mode) + ".footer";
}

} // namespace kestro
