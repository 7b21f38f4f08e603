/*
 * Finds the parts of a multi-volume archive from one file name and the names beside it. detect
 * picks a naming scheme, and build then finds the highest part number in the folder, generates
 * each name up to it and sorts these into present and missing. FolderNames makes the lookups
 * ignore letter case, so a set with mixed spelling still holds together. archiveName and
 * looksLikeVolume use the same patterns but judge a name alone, without its folder.
 */
#include "KestroCore/VolumeSet.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "HashCombine.h"
#include "KestroSupport/Text.h"
#include "VolumeSetPattern.h"

namespace kestro {
namespace {

// The names of one folder, each once, with a lookup that ignores letter case. Of two names that differ only in
// case, the first in byte order is the one found.
class FolderNames {
public:
    FolderNames(std::string_view fileName, const std::vector<std::string> &siblings)
        : names_(siblings.begin(), siblings.end()) {
        // The opened file is added too, so it is found even when the siblings leave it out; the
        // set drops the duplicate otherwise.
        names_.emplace(fileName);
        for (const std::string &name : names_) {
            // try_emplace keeps the first name for a lowercase key, and the set is walked in byte
            // order, so "A.zip" wins over "a.zip".
            byLowercase_.try_emplace(text::lowercased(name), name);
        }
    }

    const std::set<std::string> &all() const { return names_; }

    // The pointer leads into the map and is valid only as long as this object lives.
    const std::string *find(std::string_view name) const {
        const auto found = byLowercase_.find(text::lowercased(name));
        return found == byLowercase_.end() ? nullptr : &found->second;
    }

private:
    std::set<std::string> names_;
    std::unordered_map<std::string, std::string> byLowercase_;
};

const VolumeSet::Pattern &patternOf(VolumeSet::Kind kind) {
    const auto patterns = VolumeSet::Pattern::all();
    // The result is dereferenced unchecked, so each kind passed in needs an entry in
    // Pattern::all(). The reference also outlives the local `patterns`, so all() must give a view
    // of lasting storage.
    return *std::ranges::find(patterns, kind, &VolumeSet::Pattern::kind);
}

// The largest part number among the names of the same scheme and base (ignoring case), at least `from`.
std::int64_t highestIndex(std::string_view base, const VolumeSet::Pattern &pattern, const FolderNames &names,
                          std::int64_t from) {
    const std::string lowercasedBase = text::lowercased(base);
    std::int64_t highest = from;
    for (const std::string &name : names.all()) {
        if (const auto match = pattern.match(name); match && text::lowercased(match->base) == lowercasedBase) {
            highest = std::max(highest, match->index);
        }
    }
    return highest;
}

// Collects present and missing parts while a set is built.
class PartList {
public:
    PartList(VolumeSet &set, const FolderNames &names) : set_(set), names_(names) {}

    void record(std::string generatedName) {
        // A present part is stored as the folder spells it, which may differ in case from the
        // generated name.
        if (const std::string *existing = names_.find(generatedName)) {
            set_.parts.push_back(*existing);
        } else {
            set_.missing.push_back(std::move(generatedName));
        }
    }

    void recordNumbered(const VolumeSet::Pattern &pattern, const VolumeSet::Match &match, std::int64_t highest) {
        // With indexBase 1 and parts 1 and 3 in the folder, highest is 3 and part 2 is recorded as
        // missing. Parts lost after the highest one leave no trace here.
        for (std::int64_t index = pattern.indexBase; index <= highest; ++index) {
            record(pattern.make(match.base, index, match.width));
        }
    }

private:
    VolumeSet &set_;
    const FolderNames &names_;
};

std::optional<VolumeSet> build(const VolumeSet::Pattern &pattern, const VolumeSet::Match &match,
                               const FolderNames &names) {
    const std::int64_t highest = highestIndex(match.base, pattern, names, pattern.indexBase);
    // The numbers come from file names, so a single name with a huge number could otherwise make
    // the loop generate a vast list. The range includes both ends, so a set of exactly
    // maximumPartCount parts still passes.
    if (highest - pattern.indexBase >= VolumeSet::maximumPartCount) {
        return std::nullopt;
    }
    VolumeSet set{.kind = pattern.kind, .baseName = match.base};
    PartList parts(set, names);
    switch (pattern.kind) {
    case VolumeSet::Kind::rarOld: {
        std::string archive = match.base + ".rar";
        // The ".rar" file is required. Having been found, it is sure to be recorded as present,
        // which makes parts.front() below valid.
        if (names.find(archive) == nullptr) {
            return std::nullopt;
        }
        parts.record(std::move(archive));
        parts.recordNumbered(pattern, match, highest);
        set.firstPart = set.parts.front();
        return set;
    }
    case VolumeSet::Kind::zipSplit: {
        const std::string archive = match.base + ".zip";
        parts.recordNumbered(pattern, match, highest);
        // The ".zip" closes the set, so it is recorded after the numbered pieces.
        parts.record(archive);
        set.firstPart = set.parts.empty() ? archive : set.parts.front();
        return set;
    }
    case VolumeSet::Kind::rarNew:
    case VolumeSet::Kind::sevenZip:
    case VolumeSet::Kind::zipNumbered:
    case VolumeSet::Kind::rawSplit:
        parts.recordNumbered(pattern, match, highest);
        // A lone piece of a plain split is still a set; a lone volume of an archive scheme is just an archive.
        const bool tooFew = pattern.kind != VolumeSet::Kind::rawSplit && set.parts.size() + set.missing.size() < 2;
        // Missing parts count towards the two: a lone first volume is no set, but a lone second
        // one is, because the first is then listed as missing. The empty test also protects
        // front() below.
        if (set.parts.empty() || tooFew) {
            return std::nullopt;
        }
        // This is the first part present, which is not the lowest number when that one is missing.
        set.firstPart = set.parts.front();
        return set;
    }
    return std::nullopt;
}

// A split zip opened at its last part, x.zip, is recognised through its first part x.z01.
std::optional<VolumeSet::Match> firstPieceOfSplitZip(std::string_view fileName, const FolderNames &names) {
    constexpr std::string_view extension = ".zip";
    if (!text::lowercased(fileName).ends_with(extension)) {
        return std::nullopt;
    }
    // The lookup ignores case, so "X.ZIP" also finds "x.z01". The match below then takes its base
    // from the piece as spelled in the folder.
    const std::string *firstPiece =
        names.find(std::string(fileName.substr(0, fileName.size() - extension.size())) + ".z01");
    if (firstPiece == nullptr) {
        return std::nullopt;
    }
    return patternOf(VolumeSet::Kind::zipSplit).match(*firstPiece);
}

std::optional<std::pair<const VolumeSet::Pattern *, VolumeSet::Match>> firstMatchingPattern(std::string_view name) {
    // The order of Pattern::all() settles which scheme wins when a name fits more than one.
    for (const VolumeSet::Pattern &pattern : VolumeSet::Pattern::all()) {
        if (auto match = pattern.match(name)) {
            return std::pair{&pattern, std::move(*match)};
        }
    }
    return std::nullopt;
}

} // namespace

std::string VolumeSet::id() const {
    // Lowercased so that sets whose base names differ only in case share one id; the parts play no
    // role in it.
    return text::lowercased(rawValue(kind)) + ":" + text::lowercased(baseName);
}

std::optional<VolumeSet> VolumeSet::detect(std::string_view fileName, const std::vector<std::string> &siblings) {
    const FolderNames names(fileName, siblings);
    // Tried before the patterns, so that a ".zip" with its ".z01" beside it is treated as the end
    // of a split set.
    if (const auto firstPiece = firstPieceOfSplitZip(fileName, names)) {
        return build(patternOf(Kind::zipSplit), *firstPiece, names);
    }
    // The first scheme that matches the name decides, even when its names make no set.
    if (const auto matched = firstMatchingPattern(fileName)) {
        return build(*matched->first, matched->second, names);
    }
    return std::nullopt;
}

std::optional<std::string> VolumeSet::archiveName(std::string_view volumeName) {
    const auto matched = firstMatchingPattern(volumeName);
    if (!matched) {
        return std::nullopt;
    }
    const std::string &base = matched->second.base;
    // Only these schemes need an extension put back; for the remaining ones the base itself is
    // returned.
    switch (matched->first->kind) {
    case Kind::rarNew:
    case Kind::rarOld:
        return base + ".rar";
    case Kind::zipSplit:
        return base + ".zip";
    case Kind::sevenZip:
    case Kind::zipNumbered:
    case Kind::rawSplit:
        return base;
    }
    return std::nullopt;
}

bool VolumeSet::looksLikeVolume(std::string_view fileName) {
    // True says only that the name fits a scheme; detect may still find no set for it.
    return firstMatchingPattern(fileName).has_value();
}

} // namespace kestro

std::size_t std::hash<kestro::VolumeSet>::operator()(const kestro::VolumeSet &set) const noexcept {
    // Equal sets must hash alike, so whatever is combined here must also take part in the equality
    // comparison. The order of the parts affects the result.
    std::size_t seed = std::hash<kestro::VolumeSet::Kind>{}(set.kind);
    const auto combine = [&seed](const std::string &text) { kestro::hashCombine(seed, text); };
    combine(set.baseName);
    std::ranges::for_each(set.parts, combine);
    combine(set.firstPart);
    std::ranges::for_each(set.missing, combine);
    return seed;
}
