#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <unordered_map>

#include "KestroSupport/Date.h"

namespace kestro {

// MS-DOS times, as zip members store them, are local times. Offsets change only at whole hours, so one `mktime`
// per date and hour serves every entry of that hour, and the result is what `mktime` gives for the entry itself.
class DosClock {
public:
    // Nothing where `mktime` cannot place the hour.
    std::optional<Date> dateOf(std::uint16_t dosDate, std::uint16_t dosTime);

private:
    std::unordered_map<std::uint32_t, std::optional<std::time_t>> offsets_;
};

} // namespace kestro
