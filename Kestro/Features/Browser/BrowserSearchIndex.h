#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KestroCore/EntryTree.h"

namespace kestro {

// The browser's search over one tree: names and paths are folded once, on the first search that needs them, so a
// keystroke only compares folded texts. Folding composes (NFC) and folds case, so a name stored decomposed, as some
// systems write it, matches the same text typed composed. Forget it when the tree goes.
class BrowserSearchIndex {
public:
    // The text as the search compares it.
    static std::string folded(std::string_view text);

    // Positions in `tree.entries()` whose full path contains the folded needle, in listing order.
    std::vector<std::size_t> matchingEntries(const EntryTree &tree, std::string_view foldedNeedle);
    // The nodes of one folder whose name contains the folded needle, in tree order.
    std::vector<const EntryTree::Node *> matchingNodes(const EntryTree &tree, const std::string &directory,
                                                       std::string_view foldedNeedle);
    void clear();

private:
    std::vector<std::string> paths_;
    bool hasPaths_ = false;
    std::unordered_map<std::string, std::vector<std::string>> namesByFolder_;
};

} // namespace kestro
