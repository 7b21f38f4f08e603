#pragma once

#include <functional>
#include <optional>

#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// Asks the user for a folder (folders only, new folders allowed, confirmed with "common.choose", no start folder) and
// calls `done` once: with the folder, or with nothing when the user cancelled. Tests install one that answers at once.
using FolderChooser = std::function<void(QWidget *parent, std::function<void(std::optional<Url>)> done)>;

// The desktop's folder dialog, window-modal over the parent's window.
FolderChooser systemFolderChooser();

} // namespace kestro
