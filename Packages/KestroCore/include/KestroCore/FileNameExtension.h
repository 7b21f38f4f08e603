#pragma once

#include <optional>
#include <string_view>

// The extension rules of plain file names, the same as `Url::pathExtension` applies to a URL's last component: the
// extension is the text after the last ".", unless that dot is the first character (".bashrc" has none). A name
// ending in "." has an empty extension. Only the last extension counts: "a.tar.gz" has "gz".
namespace kestro::filename {

std::optional<std::string_view> extension(std::string_view name);
// The name without its extension and the extension's dot; the name itself when it has none.
std::string_view deletingExtension(std::string_view name);

} // namespace kestro::filename
