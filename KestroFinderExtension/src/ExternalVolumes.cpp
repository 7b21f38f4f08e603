/*
 * Picks the external volumes out of the kernel's mount table. Each line is cut down to its mount
 * point, the escapes in it are decoded, and the path is kept when it lies in one of the usual
 * places for removable or hand-mounted file systems.
 */
#include "KestroFinderExtension/ExternalVolumes.h"

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kestro {

namespace {

bool isOctalDigit(char character) {
    return character >= '0' && character <= '7';
}

// The mount table writes space, tab, line feed and backslash in a path as a backslash and three octal digits.
std::string unescaped(std::string_view field) {
    std::string text;
    for (std::size_t index = 0; index < field.size(); ++index) {
        if (field[index] == '\\' && index + 3 < field.size() && isOctalDigit(field[index + 1]) &&
            isOctalDigit(field[index + 2]) && isOctalDigit(field[index + 3])) {
            // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space. An incomplete escape is
            // copied unchanged.
            text += static_cast<char>((field[index + 1] - '0') * 64 + (field[index + 2] - '0') * 8 +
                                      (field[index + 3] - '0'));
            index += 3;
        } else {
            text += field[index];
        }
    }
    return text;
}

bool isExternal(std::string_view mountPoint) {
    static constexpr std::array<std::string_view, 3> places{"/media/", "/run/media/", "/mnt/"};
    for (const auto place : places) {
        // The size check leaves out the bare folder: "/media/usb" counts, "/media/" does not.
        // "/mnt" is accepted below because a volume may be mounted right on it.
        if (mountPoint.starts_with(place) && mountPoint.size() > place.size()) {
            return true;
        }
    }
    return mountPoint == "/mnt";
}

} // namespace

std::vector<Url> ExternalVolumes::inMountTable(std::string_view mountinfo) {
    std::vector<Url> volumes;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        // ID, parent ID, major:minor, root, then the mount point.
        std::istringstream fields(line);
        std::string mountPoint;
        // Each extraction overwrites the last, so the fifth field remains. A shorter line fails
        // the stream and is skipped.
        for (int field = 0; field < 5 && fields >> mountPoint; ++field) {
        }
        if (!fields) {
            continue;
        }
        // Decoded after splitting, since a decoded space would break the path in two.
        const std::string path = unescaped(mountPoint);
        if (isExternal(path)) {
            volumes.push_back(Url::fileUrl(path, true));
        }
    }
    return volumes;
}

std::vector<Url> ExternalVolumes::mounted() {
    // If the table cannot be opened, the text is empty and so is the list.
    std::ifstream table("/proc/self/mountinfo");
    return inMountTable(std::string(std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()));
}

} // namespace kestro
