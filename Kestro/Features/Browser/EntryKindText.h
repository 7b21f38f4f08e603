#pragma once

#include <string>
#include <string_view>

#include "KestroCore/EntryTree.h"

namespace kestro {

// The kind of a file as the desktop describes it ("PNG image"), looked up once per extension. Main thread only.
class EntryKindText {
public:
    EntryKindText() = delete;

    // The desktop's description of the name's extension; the extension in upper case when the desktop has none;
    // "browser.kind.document" without an extension.
    static std::string forFileName(std::string_view name);
    // "browser.kind.folder", "browser.kind.link", or the kind of the file's name.
    static std::string of(const EntryTree::Node &node);
    static bool isLink(const EntryTree::Node &node);
    // What follows the last dot of the name, "" for a name without one or with a leading dot only (".bashrc").
    static std::string extension(std::string_view name);
};

} // namespace kestro
