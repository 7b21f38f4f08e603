#pragma once

#include "KestroSupport/Url.h"
#include "Services/FileAccess/FileAccessNeed.h"
#include "Services/FileAccess/FileManager.h"

namespace kestro::FileAccess {

// Whether the URL names an absolute path; only such a path has ancestors up to "/". A deep link can carry
// "file:a.zip" or "file://", so the brokers refuse anything else first.
bool isAbsolute(const Url &url);

// The item itself when it exists, else its nearest existing parent folder, else "/"; tested on the URL's
// standardised form. A path that is not absolute is returned as it is.
Url existingAncestor(const Url &url, const FileManager &fileManager);

// Whether the file manager grants the need on the path.
bool allows(const FileManager &fileManager, FileAccessNeed need, const Url &url);

} // namespace kestro::FileAccess
