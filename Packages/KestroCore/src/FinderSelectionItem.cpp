/*
 * Judges an item by its name after ruling out folders, so a folder called "a.zip" is no archive.
 */
#include "KestroCore/FinderSelectionItem.h"

#include "KestroCore/ArchiveFileName.h"
#include "KestroCore/VolumeSet.h"

namespace kestro {

bool FinderSelectionItem::isArchive() const {
    return !isDirectory && opensAsArchive(name());
}

bool FinderSelectionItem::looksLikeVolume() const {
    return !isDirectory && VolumeSet::looksLikeVolume(name());
}

} // namespace kestro
