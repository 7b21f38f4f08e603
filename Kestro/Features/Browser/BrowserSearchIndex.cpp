/*
 * Finds entries or nodes by plain substring search in folded text. Both searches fill their own
 * cache on first use and then match by position, so cached texts must come from the same tree that
 * is passed in; clear() has to run before another tree is searched. The needle is compared as
 * given and must already have gone through folded(). An empty needle matches every row.
 */
#include "Features/Browser/BrowserSearchIndex.h"

#include <algorithm>

#include "KestroSupport/Text.h"

namespace kestro {

// Any byte from 0x80 up sends the whole text down the Unicode path, where composing comes last so
// that the result is composed whatever the folding produced.
std::string BrowserSearchIndex::folded(std::string_view text) {
    // Most names are ASCII, which composes to itself and folds to lower case.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lower(text);
        std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        return lower;
    }
    return text::nfc(text::foldCase(text));
}

std::vector<std::size_t> BrowserSearchIndex::matchingEntries(const EntryTree &tree, std::string_view foldedNeedle) {
    const auto &entries = tree.entries();
    if (!hasPaths_) {
        paths_.reserve(entries.size());
        for (const auto &entry : entries) {
            paths_.push_back(folded(entry.path.path()));
        }
        // A flag of its own, so that a tree without entries also counts as done.
        hasPaths_ = true;
    }
    std::vector<std::size_t> matches;
    for (std::size_t position = 0; position < paths_.size(); ++position) {
        if (paths_[position].find(foldedNeedle) != std::string::npos) {
            matches.push_back(position);
        }
    }
    return matches;
}

std::vector<const EntryTree::Node *>
BrowserSearchIndex::matchingNodes(const EntryTree &tree, const std::string &directory, std::string_view foldedNeedle) {
    const auto &nodes = tree.nodes(directory);
    auto found = namesByFolder_.find(directory);
    if (found == namesByFolder_.end()) {
        std::vector<std::string> names;
        names.reserve(nodes.size());
        for (const auto &node : nodes) {
            names.push_back(folded(node.name()));
        }
        found = namesByFolder_.emplace(directory, std::move(names)).first;
    }
    std::vector<const EntryTree::Node *> matches;
    for (std::size_t position = 0; position < nodes.size(); ++position) {
        if (found->second[position].find(foldedNeedle) != std::string::npos) {
            matches.push_back(&nodes[position]);
        }
    }
    return matches;
}

void BrowserSearchIndex::clear() {
    paths_.clear();
    hasPaths_ = false;
    namesByFolder_.clear();
}

} // namespace kestro
