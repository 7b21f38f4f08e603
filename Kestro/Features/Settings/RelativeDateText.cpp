/*
 * Turns the signed distance between two dates into a whole count of a single unit and lets ICU
 * word it; an ICU failure gives an empty string.
 */
#include "Features/Settings/RelativeDateText.h"

#include <array>
#include <chrono>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace kestro {

QString relativeDateText(Date date, Date now) {
    using namespace std::chrono;
    // Negative for a past date; the sign is kept through to ICU, which picks the past or future
    // wording by it.
    const double seconds = duration<double>(date - now).count();
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit the distance fills at least once.
    constexpr std::array<Step, 6> steps{{
        {365.0 * 86400, UDAT_REL_UNIT_YEAR},
        {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},
        {60, UDAT_REL_UNIT_MINUTE},
    }};
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step &step : steps) {
        if (std::abs(seconds) >= step.seconds) {
            // Truncation is towards zero: 36 hours ago is -129600 seconds, which fills a day, and
            // -1.5 becomes -1, the day before.
            amount = std::trunc(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    formatter.format(amount, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The buffer need not end in a zero, so the length is passed; QString copies the text.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace kestro
