#include "KestroCore/RemainingTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KestroCore/L10n.h"

namespace kestro {

std::string RemainingTime::text(double seconds) const {
    // A year is beyond any estimate worth showing, and keeps the figures far from overflowing.
    constexpr double longest = 366.0 * 24 * 3600;
    const auto whole =
        static_cast<std::int64_t>(std::ceil(std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, longest)));
    if (whole < 60) {
        return L10n::format(secondsKey, {whole});
    }
    const std::int64_t minutes = (whole + 59) / 60;
    if (minutes < 60) {
        return L10n::format(minutesKey, {minutes});
    }
    return L10n::format(hoursKey, {minutes / 60, minutes % 60});
}

} // namespace kestro
