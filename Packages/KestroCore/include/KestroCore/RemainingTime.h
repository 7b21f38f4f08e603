#pragma once

#include <string>
#include <string_view>

namespace kestro {

// An estimate of the time still to go, worded for people: whole seconds under a minute, whole minutes under an hour,
// then hours and minutes. Each is rounded up, so the text never promises less than the estimate.
struct RemainingTime {
    // The localisation keys of one place's wording: seconds and minutes take one count, hours two.
    std::string_view secondsKey;
    std::string_view minutesKey;
    std::string_view hoursKey;

    std::string text(double seconds) const;
};

} // namespace kestro
