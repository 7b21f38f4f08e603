#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include <QMimeData>

#include <QCoro/QCoroTask>

#include "Features/Browser/BrowserTableActions.h"

namespace kestro {

// Dragging rows out of an archive: the rows are extracted first, and the drag carries the real files as a
// "text/uri-list", which every file manager takes, on X11 and Wayland alike. Only copying is offered.
class BrowserDrag {
public:
    BrowserDrag() = delete;

    // The drag's data for the rows; none when no row could be written. A stop ends the extraction under way and
    // starts no other.
    static QCoro::Task<std::unique_ptr<QMimeData>> prepare(std::vector<EntryTree::Node> nodes,
                                                           BrowserTableActions::DragOut dragOut,
                                                           std::stop_token stop = {});
};

} // namespace kestro
