#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestro::linkresolution {

using Components = std::vector<std::string>;

// Whether a symbolic link at `linkComponents` below the folder open as `rootFolder`, holding `target`, leads to a
// place inside that folder. The target is followed as the kernel would follow it, through the links that stand in
// the folder now: "a -> ." then "b -> a/.." is the folder's parent, although each text alone stays inside. A name
// that does not exist (yet) is taken as a plain folder, so a later link can still change the answer; the caller
// judges every link again once the folder is complete (`removeEscapingLinks`).
bool staysInside(int rootFolder, const Components &linkComponents, std::string_view target);

// Removes every link of `links` that leads outside the folder, judged on the folder as it stands after each removal
// (taking one link away can make another one lead elsewhere), until all that remain stay inside. Entries that are
// no longer links are passed over. Returns the removed links in removal order; throws `std::system_error` when an
// escaping link cannot be removed.
std::vector<Components> removeEscapingLinks(int rootFolder, std::vector<Components> links);

} // namespace kestro::linkresolution
