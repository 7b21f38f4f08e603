#include "KestroCore/ArchiveFileName.h"

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/VolumeSet.h"
#include "VolumeSetPattern.h"

namespace kestro {
namespace {

// The schemes whose parts carry the archive's own name before their number ("a.7z.001", "a.part1.rar").
bool namesItsArchive(VolumeSet::Kind kind) {
    switch (kind) {
    case VolumeSet::Kind::rarNew:
    case VolumeSet::Kind::sevenZip:
    case VolumeSet::Kind::zipNumbered:
        return true;
    case VolumeSet::Kind::rarOld:
    case VolumeSet::Kind::zipSplit:
    case VolumeSet::Kind::rawSplit:
        return false;
    }
    return false;
}

bool isPartNamingItsArchive(std::string_view fileName) {
    // The first scheme that matches decides, as it does for the set's own recognition.
    for (const VolumeSet::Pattern &pattern : VolumeSet::Pattern::all()) {
        if (const auto match = pattern.match(fileName)) {
            return namesItsArchive(pattern.kind) && match->index >= pattern.indexBase;
        }
    }
    return false;
}

} // namespace

bool opensAsArchive(std::string_view fileName) {
    if (detectFormat(fileName)) {
        return true;
    }
    if (!isPartNamingItsArchive(fileName)) {
        return false;
    }
    const auto archive = VolumeSet::archiveName(fileName);
    return archive && detectFormat(*archive);
}

} // namespace kestro
