#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {

// Small zips written byte by byte, stored without compression, for the cases that no zip tool writes: directories
// that disagree with the local headers, misplaced or repeated end records and the like.
namespace crafted {

inline std::string le(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

inline std::uint32_t crc32(const std::string &data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

struct Member {
    std::string name; // in the directory
    std::string data;
    std::uint32_t mode = 0100644;
    std::optional<std::string> localName{}; // in the local header, when it differs from the directory's
    std::string extra{};                    // the directory header's extra field
};

inline std::string localHeader(const std::string &name, const std::string &data) {
    return le(0x04034B50, 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc32(data), 4) +
           le(data.size(), 4) + le(data.size(), 4) + le(name.size(), 2) + le(0, 2) + name + data;
}

inline std::string directoryHeader(const Member &member, std::uint64_t localOffset) {
    return le(0x02014B50, 4) + le(0x0314, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) +
           le(crc32(member.data), 4) + le(member.data.size(), 4) + le(member.data.size(), 4) +
           le(member.name.size(), 2) + le(member.extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) +
           le(std::uint64_t{member.mode} << 16, 4) + le(localOffset, 4) + member.name + member.extra;
}

struct EndRecord {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint16_t disk = 0;
    std::string comment{};
    // The comment length as stated, when it is not the comment's.
    std::optional<std::uint16_t> statedCommentLength{};
};

inline std::string endRecord(const EndRecord &record) {
    return le(0x06054B50, 4) + le(record.disk, 2) + le(record.disk, 2) + le(record.count, 2) + le(record.count, 2) +
           le(record.size, 4) + le(record.offset, 4) +
           le(record.statedCommentLength.value_or(static_cast<std::uint16_t>(record.comment.size())), 2) +
           record.comment;
}

// The members' local headers from offset 0 on, and where each begins.
struct Locals {
    std::string bytes;
    std::vector<std::uint64_t> offsets;
};

inline Locals localsOf(const std::vector<Member> &members) {
    Locals locals;
    for (const Member &member : members) {
        locals.offsets.push_back(locals.bytes.size());
        locals.bytes += localHeader(member.localName.value_or(member.name), member.data);
    }
    return locals;
}

// The directory of `members`, each at its offset in `locals` (or at `offsets` when given).
inline std::string directoryOf(const std::vector<Member> &members, const std::vector<std::uint64_t> &offsets) {
    std::string directory;
    for (std::size_t index = 0; index < members.size(); ++index) {
        directory += directoryHeader(members[index], offsets[index]);
    }
    return directory;
}

// A whole zip as a zip tool writes it: local headers, the directory and the end record, with `record`'s disk and
// comment.
inline std::string zipOf(const std::vector<Member> &members, EndRecord record = {}) {
    const Locals locals = localsOf(members);
    const std::string directory = directoryOf(members, locals.offsets);
    record.count = members.size();
    record.size = directory.size();
    record.offset = locals.bytes.size();
    return locals.bytes + directory + endRecord(record);
}

} // namespace crafted
} // namespace kestro::testing
