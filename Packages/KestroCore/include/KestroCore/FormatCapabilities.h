/*
 * Packs a format's abilities into one 16-bit integer, so that set operations become single bit
 * operations usable in constant expressions. The named constants each supply a bit or a
 * combination of bits, and callers join them with a braced list or `|` and query the result with
 * `contains`. Apart from `insert` and `remove`, the operations leave their operands unchanged.
 * Equality and the hash both rest on the raw value alone, so equal sets hash alike.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace kestro {

// What an archive format supports, as a set of bits.
class FormatCapabilities {
public:
    // Only declared here, because the class is still incomplete inside its own body; the
    // `constexpr` definitions follow the class.
    static const FormatCapabilities list;
    static const FormatCapabilities extract;
    static const FormatCapabilities create;
    static const FormatCapabilities encryptRead;
    static const FormatCapabilities encryptWrite;
    static const FormatCapabilities multiVolume;
    static const FormatCapabilities solid;
    // `list` and `extract` together.
    static const FormatCapabilities readOnly;

    constexpr FormatCapabilities() = default;
    // Keeps every bit as given, including bits that no constant names. Being explicit, it stops a
    // plain integer from passing as a set.
    constexpr explicit FormatCapabilities(std::uint16_t rawValue) : rawValue_(rawValue) {}
    // The union of the members.
    constexpr FormatCapabilities(std::initializer_list<FormatCapabilities> members) {
        for (const auto member : members) {
            rawValue_ |= member.rawValue_;
        }
    }

    constexpr std::uint16_t rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }
    // True only if all of `other` is present: 3 contains 2, but 1 does not contain 3, since 1 & 3
    // is 1. The empty set is contained in every set.
    constexpr bool contains(FormatCapabilities other) const { return (rawValue_ & other.rawValue_) == other.rawValue_; }
    constexpr bool isSubset(FormatCapabilities of) const { return of.contains(*this); }
    constexpr bool isSuperset(FormatCapabilities of) const { return contains(of); }
    constexpr bool isDisjoint(FormatCapabilities with) const { return (rawValue_ & with.rawValue_) == 0; }

    constexpr void insert(FormatCapabilities members) { rawValue_ |= members.rawValue_; }
    // `~` works on a promoted `int`, so the cast cuts the mask back to 16 bits. Removing 2 from 3
    // leaves 1; absent members change nothing.
    constexpr void remove(FormatCapabilities members) { rawValue_ &= static_cast<std::uint16_t>(~members.rawValue_); }

    friend constexpr FormatCapabilities operator|(FormatCapabilities a, FormatCapabilities b) {
        return FormatCapabilities(static_cast<std::uint16_t>(a.rawValue_ | b.rawValue_));
    }
    friend constexpr FormatCapabilities operator&(FormatCapabilities a, FormatCapabilities b) {
        return FormatCapabilities(static_cast<std::uint16_t>(a.rawValue_ & b.rawValue_));
    }
    // Members in exactly one of the two sets: 3 ^ 2 is 1.
    friend constexpr FormatCapabilities operator^(FormatCapabilities a, FormatCapabilities b) {
        return FormatCapabilities(static_cast<std::uint16_t>(a.rawValue_ ^ b.rawValue_));
    }
    // Subtraction: the members of `a` that are not in `b`.
    friend constexpr FormatCapabilities operator-(FormatCapabilities a, FormatCapabilities b) {
        // `a` is a by-value copy, so the caller's set stays as it was.
        a.remove(b);
        return a;
    }

    constexpr bool operator==(const FormatCapabilities &) const = default;

private:
    std::uint16_t rawValue_ = 0;
};

// Each single ability needs its own power of two, or two abilities would become indistinguishable.
inline constexpr FormatCapabilities FormatCapabilities::list = FormatCapabilities(1);
inline constexpr FormatCapabilities FormatCapabilities::extract = FormatCapabilities(2);
inline constexpr FormatCapabilities FormatCapabilities::create = FormatCapabilities(4);
inline constexpr FormatCapabilities FormatCapabilities::encryptRead = FormatCapabilities(8);
inline constexpr FormatCapabilities FormatCapabilities::encryptWrite = FormatCapabilities(16);
inline constexpr FormatCapabilities FormatCapabilities::multiVolume = FormatCapabilities(32);
inline constexpr FormatCapabilities FormatCapabilities::solid = FormatCapabilities(64);
// 3 is 1 | 2, so it must change along with the bits of `list` or `extract`.
inline constexpr FormatCapabilities FormatCapabilities::readOnly = FormatCapabilities(3);

} // namespace kestro

template <> struct std::hash<kestro::FormatCapabilities> {
    std::size_t operator()(kestro::FormatCapabilities capabilities) const noexcept {
        return std::hash<std::uint16_t>{}(capabilities.rawValue());
    }
};
