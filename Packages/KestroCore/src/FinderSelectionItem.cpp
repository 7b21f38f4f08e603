#include "KestroCore/FinderSelectionItem.h"

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/VolumeSet.h"

namespace kestro {

bool FinderSelectionItem::isArchive() const {
    return !isDirectory && detectFormat(name()).has_value();
}

bool FinderSelectionItem::looksLikeVolume() const {
    return !isDirectory && VolumeSet::looksLikeVolume(name());
}

} // namespace kestro
