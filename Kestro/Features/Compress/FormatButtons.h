#pragma once

#include "KestroCore/ArchiveFormat.h"

class QButtonGroup;
class QWidget;

namespace kestro {

// The segmented format choice of the compress sheets: one checkable button per creatable format, labelled with its
// extension in upper case; the group's ids are the formats.
namespace FormatButtons {

QButtonGroup *create(QWidget *container, ArchiveFormat selected);

} // namespace FormatButtons

} // namespace kestro
