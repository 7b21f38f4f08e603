#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "KestroCore/EntryTree.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What the entry table asks of the archive window: everything it cannot do itself.
struct BrowserTableActions {
    // Enters a folder row, opens a file row. An action left empty is not offered.
    std::function<void(const EntryTree::Node &)> activate{};
    std::function<void()> goUp{};
    std::function<void()> quickLook{};
    std::function<void(const EntryTree::Node &)> showProperties{};
    std::function<void()> extractSelection{};
    std::function<void()> extractSelectionTo{};
    std::function<void(const EntryTree::Node &)> copyName{};
    // Extracts the row into a private folder of the window for dragging, until the stop; none when nothing was
    // written.
    using DragOut = std::function<QCoro::Task<std::optional<Url>>(EntryTree::Node, std::stop_token)>;
    DragOut dragOut{};
    // Removes the copies of a drag that ended without a drop: nobody will read them.
    std::function<void(const std::vector<Url> &)> discardDragged{};
};

} // namespace kestro
