#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The backend that reads or writes an archive: the linked archive library or the external `7zz` tool.
enum class EngineID { libarchive, sevenZip };

template <> struct EnumNames<EngineID> {
    static constexpr std::array<std::pair<EngineID, std::string_view>, 2> names{
        {{EngineID::libarchive, "libarchive"}, {EngineID::sevenZip, "sevenZip"}}};
};

} // namespace kestro
