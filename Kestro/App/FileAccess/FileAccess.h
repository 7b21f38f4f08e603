#pragma once

#include "FileAccess/FileAccessNeed.h"
#include "FileAccess/FileManager.h"
#include "KestroSupport/Url.h"

namespace kestro::FileAccess {

// The item itself when it exists, else its nearest existing parent folder, else "/"; tested on the URL's
// standardised form.
Url existingAncestor(const Url &url, const FileManager &fileManager);

// Whether the file manager grants the need on the path.
bool allows(const FileManager &fileManager, FileAccessNeed need, const Url &url);

} // namespace kestro::FileAccess
