#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestro {

// Makes file names safe to create on Windows file systems.
namespace WindowsNames {

inline constexpr std::string_view illegalCharacters = "<>:\"/\\|?*";

// Device names that Windows reserves whatever the extension ("con.txt" too).
inline constexpr std::array<std::string_view, 22> reservedNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// The name in NFC with illegal and control characters replaced by "_", trailing dots and spaces removed ("_" when
// nothing is left) and a reserved device stem prefixed with "_".
std::string sanitize(std::string_view name);
// Each "/"-separated part sanitised on its own; empty parts become "_".
std::string sanitizePath(std::string_view path);
// Whether `sanitize` leaves the name as it is, up to canonical equivalence.
bool isCompatible(std::string_view name);

} // namespace WindowsNames

} // namespace kestro
