#pragma once

#include <vector>

#include <QObject>

#include "KestroSupport/AtomicJSONFile.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The archives opened lately, newest first, kept in "recent-documents.json" of the container so that the Open
// Recent menu survives a restart. Main thread only.
class RecentDocuments : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t limit = 10;

    // Reads the list from the `container` folder; a missing or damaged file gives an empty list.
    explicit RecentDocuments(const Url &container, QObject *parent = nullptr);

    const std::vector<Url> &urls() const { return urls_; }
    // Puts `url` first, once.
    void note(const Url &url);
    void clear();

Q_SIGNALS:
    void urlsChanged();

private:
    void save();

    AtomicJSONFile<std::vector<Url>> file_;
    std::vector<Url> urls_;
};

} // namespace kestro
