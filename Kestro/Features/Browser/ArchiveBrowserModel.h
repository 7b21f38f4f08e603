#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// moc cannot parse the standard library's concepts, and needs nothing of this header.
#ifndef Q_MOC_RUN
#include <compare>
#endif

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "Features/Browser/BrowserListing.h"
#include "KestroCore/ArchiveError.h"
#include "KestroCore/EntryTree.h"
#include "KestroCore/NameEncoding.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ListResult.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The model of one archive window: it lists the archive through the job coordinator, keeps the window's navigation
// (folder, search, sort, selection) and derives the rows, the status line, the format badge and the breadcrumb.
// Main thread only. Nothing is saved: every window starts at the root.
class ArchiveBrowserModel : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { failed, idle, loading, ready, cancelled };
        Kind kind = Kind::idle;
        // Set for `failed` only.
        std::optional<ArchiveError> error;

        static State failed(ArchiveError error) { return {Kind::failed, std::move(error)}; }
        static State of(Kind kind) { return {kind, std::nullopt}; }
        bool operator==(const State &) const = default;
    };
    enum class SearchScope { currentLevel, wholeArchive };
    enum class SortColumn { name, kind, size, packed, ratio, date };
    using Selection = std::set<std::string>;
    // The settings' encodings to try after UTF-8 when guessing entry names, read at every load.
    using EncodingOrder = std::function<std::vector<NameEncoding>()>;

    ArchiveBrowserModel(Url url, BrowserListingFlow list, EncodingOrder encodingOrder, QObject *parent = nullptr);

    const Url &url() const { return url_; }
    const ArchiveSource &source() const { return source_; }
    const State &state() const { return state_; }
    const std::optional<ListResult> &listing() const { return listing_; }
    const std::optional<std::string> &password() const { return password_; }
    const std::string &currentDirectory() const { return currentDirectory_; }
    const std::string &searchText() const { return searchText_; }
    SearchScope searchScope() const { return searchScope_; }
    SortColumn sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return sortAscending_; }
    const Selection &selection() const { return selection_; }
    const std::vector<EntryTree::Node> &visibleNodes() const { return visibleNodes_; }
    QWidget *window() const { return window_; }
    const std::optional<NameEncoding> &manualEncoding() const { return manualEncoding_; }

    void setCurrentDirectory(const std::string &directory);
    void setSearchText(const std::string &text);
    void setSearchScope(SearchScope scope);
    void setSortColumn(SortColumn column);
    void setSortAscending(bool ascending);
    void setSelection(Selection selection);
    void setWindow(QWidget *window);

    // Lists the archive (again, with the remembered password); a call while a load runs waits for that load.
    QCoro::Task<> load();
    // Decodes a libarchive listing's names again; anything else stays as it is.
    void switchEncoding(NameEncoding encoding);

    void enter(const EntryTree::Node &node);
    void goUp();
    void goTo(const std::string &directory);

    std::string statusText() const;
    std::string formatBadge() const;
    std::vector<std::string> breadcrumb() const;
    bool canGoUp() const;
    std::vector<EntryTree::Node> selectedNodes() const;
    // The archive entries the selection stands for; none means the whole archive.
    std::optional<std::set<std::int64_t>> selectedEntryIndexes() const;

    static std::string kind(const EntryTree::Node &node);
    static std::weak_ordering compare(const EntryTree::Node &a, const EntryTree::Node &b, SortColumn column);

Q_SIGNALS:
    void stateChanged();
    void listingChanged();
    void passwordChanged();
    void currentDirectoryChanged();
    void searchTextChanged();
    void searchScopeChanged();
    void sortColumnChanged();
    void sortAscendingChanged();
    void selectionChanged();
    void visibleNodesChanged();
    void windowChanged();
    void manualEncodingChanged();
    // Internal: tells callers waiting in `load()` that the running load has ended.
    void loadEnded();

private:
    QCoro::Task<> runLoad();
    void rebuild();
    bool comesBefore(const EntryTree::Node &a, const EntryTree::Node &b) const;
    void setState(State state);
    void setListing(ListResult listing);
    void setPassword(std::optional<std::string> password);
    void setManualEncoding(std::optional<NameEncoding> encoding);
    void setVisibleNodes(std::vector<EntryTree::Node> nodes);

    const Url url_;
    const ArchiveSource source_;
    const BrowserListingFlow list_;
    const EncodingOrder encodingOrder_;
    State state_;
    std::optional<ListResult> listing_;
    std::optional<std::string> password_;
    std::string currentDirectory_;
    std::string searchText_;
    SearchScope searchScope_ = SearchScope::currentLevel;
    SortColumn sortColumn_ = SortColumn::name;
    bool sortAscending_ = true;
    Selection selection_;
    std::vector<EntryTree::Node> visibleNodes_;
    QPointer<QWidget> window_;
    bool loading_ = false;
    std::optional<NameEncoding> manualEncoding_;
};

} // namespace kestro
