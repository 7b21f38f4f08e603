#pragma once

#include <functional>
#include <optional>

#include "KestroSupport/Url.h"

class QWidget;

namespace kestro {

// Asks the user for a folder and answers once: the folder, or none when cancelled.
using FolderChooser = std::function<void(QWidget *parent, std::function<void(std::optional<Url>)> done)>;

// The desktop's folder dialog titled "common.chooseFolder": folders only, new folders allowed, confirmed with
// "common.choose", no start folder, window-modal on `parent`.
void chooseFolderWithDialog(QWidget *parent, std::function<void(std::optional<Url>)> done);

} // namespace kestro
