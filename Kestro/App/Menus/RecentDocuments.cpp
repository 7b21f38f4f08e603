/*
 * Holds a short list of URLs, newest first, in memory and in a JSON file. The constructor reads
 * the file once; a change goes through save, which writes the list and then announces it.
 */
#include "App/Menus/RecentDocuments.h"

#include <algorithm>

namespace kestro {

RecentDocuments::RecentDocuments(const Url &container, QObject *parent)
    : QObject(parent), file_(container.appendingPathComponent("recent-documents.json"), Log::app()) {
    auto loaded = file_.load();
    if (auto *list = std::get_if<LoadedJSON<std::vector<Url>>>(&loaded)) {
        urls_ = std::move(list->value);
        if (urls_.size() > limit) {
            urls_.erase(urls_.begin() + static_cast<std::ptrdiff_t>(limit), urls_.end());
        }
    }
}

void RecentDocuments::note(const Url &url) {
    if (!urls_.empty() && urls_.front() == url) {
        return;
    }
    // Erased before the insert so that a URL stands once: noting b in [a, b, c] gives [b, a, c].
    std::erase(urls_, url);
    urls_.insert(urls_.begin(), url);
    if (urls_.size() > limit) {
        urls_.erase(urls_.begin() + static_cast<std::ptrdiff_t>(limit), urls_.end());
    }
    save();
}

void RecentDocuments::clear() {
    if (urls_.empty()) {
        return;
    }
    urls_.clear();
    save();
}

void RecentDocuments::save() {
    try {
        file_.save(urls_);
    } catch (const std::filesystem::filesystem_error &error) {
        Log::app().error("Saving recent documents failed", loggedError(error.code()));
    }
    // Reached after a failed write too, since the list in memory has changed.
    Q_EMIT urlsChanged();
}

} // namespace kestro
