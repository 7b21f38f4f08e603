/*
 * Extracts the given nodes one after another and gathers the written files as local urls in one
 * mime object, or returns null when there are none.
 */
#include "Features/Browser/BrowserDrag.h"

#include <QList>
#include <QUrl>

namespace kestro {

QCoro::Task<std::unique_ptr<QMimeData>> BrowserDrag::prepare(std::vector<EntryTree::Node> nodes,
                                                             BrowserTableActions::DragOut dragOut,
                                                             std::stop_token stop) {
    QList<QUrl> files;
    for (EntryTree::Node &node : nodes) {
        // A stop between rows keeps the files already written, which still go into the data.
        if (stop.stop_requested()) {
            break;
        }
        auto extraction = dragOut(std::move(node), stop);
        const std::optional<Url> written = co_await extraction;
        // A row that could not be written is left out without holding back the others.
        if (written) {
            files << QUrl::fromLocalFile(QString::fromStdString(written->path()));
        }
    }
    if (files.isEmpty()) {
        co_return std::unique_ptr<QMimeData>{};
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(files);
    co_return data;
}

} // namespace kestro
