#include "Features/Browser/ArchiveBrowserModel.h"

#include <algorithm>
#include <cctype>

#include <QCoro/QCoroSignal>

#include "Concurrency/MainThread.h"
#include "Features/Browser/EntryKindText.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/EntryPath.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Text.h"

namespace kestro {

namespace {

bool containsIgnoringCase(std::string_view text, const std::string &foldedNeedle) {
    return text::foldCase(text).find(foldedNeedle) != std::string::npos;
}

// A search row made from an entry: its own size, no packed total, one file or none.
EntryTree::Node searchRow(const ArchiveEntry &entry) {
    EntryTree::Node node;
    node.path = entry.path.path();
    node.name = entry.name();
    node.isDirectory = entry.isDirectory;
    node.entry = entry;
    node.totalSize = entry.size;
    node.fileCount = entry.isDirectory ? 0 : 1;
    return node;
}

template <typename T> std::weak_ordering orderOf(const T &a, const T &b) {
    if (a < b) {
        return std::weak_ordering::less;
    }
    return b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::int64_t packedOrZero(const EntryTree::Node &node) {
    if (node.isDirectory) {
        return node.totalCompressedSize.value_or(0);
    }
    return node.entry ? node.entry->compressedSize.value_or(0) : 0;
}

Date dateOrDistantPast(const EntryTree::Node &node) {
    return node.entry && node.entry->modifiedAt ? *node.entry->modifiedAt : distantPast();
}

} // namespace

ArchiveBrowserModel::ArchiveBrowserModel(Url url, BrowserJobs jobs, QObject *parent)
    : QObject(parent), url_(std::move(url)), source_(ArchiveSource::forFile(url_)), jobs_(std::move(jobs)) {}

ArchiveBrowserModel::~ArchiveBrowserModel() {
    close();
}

void ArchiveBrowserModel::close() {
    closing_.request_stop();
    quietStop_.request_stop();
}

void ArchiveBrowserModel::cancelQuietWork() {
    quietStop_.request_stop();
    // Later quiet work starts afresh.
    quietStop_ = std::stop_source();
}

void ArchiveBrowserModel::setCurrentDirectory(const std::string &directory) {
    if (directory == currentDirectory_) {
        return;
    }
    currentDirectory_ = directory;
    Q_EMIT currentDirectoryChanged();
    setSelection({});
    rebuild();
}

void ArchiveBrowserModel::setSearchText(const std::string &text) {
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    Q_EMIT searchTextChanged();
    rebuild();
}

void ArchiveBrowserModel::setSearchScope(SearchScope scope) {
    if (scope == searchScope_) {
        return;
    }
    searchScope_ = scope;
    Q_EMIT searchScopeChanged();
    rebuild();
}

void ArchiveBrowserModel::setSortColumn(SortColumn column) {
    if (column == sortColumn_) {
        return;
    }
    sortColumn_ = column;
    Q_EMIT sortColumnChanged();
    rebuild();
}

void ArchiveBrowserModel::setSortAscending(bool ascending) {
    if (ascending == sortAscending_) {
        return;
    }
    sortAscending_ = ascending;
    Q_EMIT sortAscendingChanged();
    rebuild();
}

void ArchiveBrowserModel::setSelection(Selection selection) {
    if (selection == selection_) {
        return;
    }
    selection_ = std::move(selection);
    Q_EMIT selectionChanged();
}

void ArchiveBrowserModel::setWindow(QWidget *window) {
    if (window == window_) {
        return;
    }
    window_ = window;
    Q_EMIT windowChanged();
}

void ArchiveBrowserModel::setState(State state) {
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void ArchiveBrowserModel::setListing(ListResult listing) {
    listing_ = std::move(listing);
    Q_EMIT listingChanged();
}

void ArchiveBrowserModel::setPassword(std::optional<std::string> password) {
    if (password == password_) {
        return;
    }
    password_ = std::move(password);
    Q_EMIT passwordChanged();
}

void ArchiveBrowserModel::setManualEncoding(std::optional<NameEncoding> encoding) {
    if (encoding == manualEncoding_) {
        return;
    }
    manualEncoding_ = encoding;
    Q_EMIT manualEncodingChanged();
}

void ArchiveBrowserModel::setVisibleNodes(std::vector<EntryTree::Node> nodes) {
    if (nodes == visibleNodes_) {
        return;
    }
    visibleNodes_ = std::move(nodes);
    Q_EMIT visibleNodesChanged();
}

QCoro::Task<> ArchiveBrowserModel::load() {
    KESTRO_ASSERT_MAIN_THREAD();
    if (loading_) {
        co_await qCoro(this, &ArchiveBrowserModel::loadEnded);
        co_return;
    }
    loading_ = true;
    // Waiters must be released even when the flow throws, or every later load would wait forever.
    // The window, and with it the model, may close while the listing runs.
    struct EndOfLoad {
        QPointer<ArchiveBrowserModel> model;
        ~EndOfLoad() {
            if (model) {
                model->loading_ = false;
                Q_EMIT model->loadEnded();
            }
        }
    } endOfLoad{this};
    co_await runLoad();
}

QCoro::Task<> ArchiveBrowserModel::runLoad() {
    setState(State::of(State::Kind::loading));
    BrowserListingRequest request{source_, password_,           std::nullopt, {NameEncoding::utf8},
                                  window_, closing_.get_token()};
    const auto order = jobs_.settings().encodingOrder;
    request.candidates.insert(request.candidates.end(), order.begin(), order.end());

    auto listed = jobs_.list(std::move(request));
    QPointer<ArchiveBrowserModel> self(this);
    BrowserListingOutcome outcome = co_await listed;
    if (!self) {
        co_return;
    }
    if (!outcome) {
        setState(State::of(State::Kind::cancelled));
        co_return;
    }
    if (auto *error = std::get_if<ArchiveError>(&*outcome)) {
        setState(State::failed(std::move(*error)));
        co_return;
    }
    auto &listing = std::get<BrowserListing>(*outcome);
    setListing(std::move(listing.listing));
    setPassword(std::move(listing.password));
    setState(State::of(State::Kind::ready));
    rebuild();
}

void ArchiveBrowserModel::switchEncoding(NameEncoding encoding) {
    if (!listing_ || listing_->engine != EngineID::libarchive) {
        return;
    }
    setManualEncoding(encoding == listing_->encodingVerdict.encoding ? std::nullopt
                                                                     : std::optional<NameEncoding>(encoding));
    setListing(listing_->redecoded(encoding));
    setCurrentDirectory({});
    rebuild();
}

void ArchiveBrowserModel::rebuild() {
    if (!listing_) {
        setVisibleNodes({});
        return;
    }
    const EntryTree &tree = listing_->tree;
    std::vector<EntryTree::Node> rows;
    if (searchText_.empty()) {
        rows = tree.nodes(currentDirectory_);
    } else {
        const std::string needle = text::foldCase(searchText_);
        if (searchScope_ == SearchScope::wholeArchive) {
            for (const ArchiveEntry &entry : tree.entries()) {
                if (containsIgnoringCase(entry.path.path(), needle)) {
                    rows.push_back(searchRow(entry));
                }
            }
        } else {
            for (const EntryTree::Node &node : tree.nodes(currentDirectory_)) {
                if (containsIgnoringCase(node.name, needle)) {
                    rows.push_back(node);
                }
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [this](const EntryTree::Node &a, const EntryTree::Node &b) { return comesBefore(a, b); });
    setVisibleNodes(std::move(rows));

    Selection kept;
    for (const EntryTree::Node &node : visibleNodes_) {
        if (selection_.contains(node.path)) {
            kept.insert(node.path);
        }
    }
    setSelection(std::move(kept));
}

bool ArchiveBrowserModel::comesBefore(const EntryTree::Node &a, const EntryTree::Node &b) const {
    if (a.isDirectory != b.isDirectory) {
        return a.isDirectory;
    }
    const std::weak_ordering order = compare(a, b, sortColumn_);
    if (order != std::weak_ordering::equivalent) {
        return sortAscending_ ? order == std::weak_ordering::less : order == std::weak_ordering::greater;
    }
    // The name breaks ties in ascending order whatever the direction.
    return text::localizedStandardCompare(a.name, b.name) == std::weak_ordering::less;
}

std::weak_ordering ArchiveBrowserModel::compare(const EntryTree::Node &a, const EntryTree::Node &b, SortColumn column) {
    switch (column) {
    case SortColumn::name:
        return text::localizedStandardCompare(a.name, b.name);
    case SortColumn::kind:
        return text::localizedStandardCompare(kind(a), kind(b));
    case SortColumn::size:
        return orderOf(a.totalSize, b.totalSize);
    case SortColumn::packed:
        return orderOf(packedOrZero(a), packedOrZero(b));
    case SortColumn::ratio:
        // Rows without a ratio go after every real one.
        return orderOf(a.compressionPercent().value_or(101), b.compressionPercent().value_or(101));
    case SortColumn::date:
        return orderOf(dateOrDistantPast(a), dateOrDistantPast(b));
    }
    return std::weak_ordering::equivalent;
}

std::string ArchiveBrowserModel::kind(const EntryTree::Node &node) {
    return node.isDirectory ? L10n::string("browser.kind.folder") : EntryKindText::forFileName(node.name);
}

std::string ArchiveBrowserModel::statusText() const {
    if (!listing_) {
        return {};
    }
    if (!selection_.empty()) {
        const auto selected = selectedNodes();
        std::int64_t bytes = 0;
        for (const EntryTree::Node &node : selected) {
            bytes += node.totalSize;
        }
        return L10n::format("browser.status.selected %lld %@",
                            {static_cast<std::int64_t>(selected.size()), ByteCountFormatter::fileStyle(bytes)});
    }
    if (!searchText_.empty()) {
        return L10n::format("browser.status.searchResults %lld", {static_cast<std::int64_t>(visibleNodes_.size())});
    }
    return L10n::format("browser.status.items %lld %@",
                        {listing_->tree.fileCount(), ByteCountFormatter::fileStyle(listing_->tree.totalSize())});
}

std::string ArchiveBrowserModel::formatBadge() const {
    if (!listing_) {
        return {};
    }
    if (!listing_->format) {
        return listing_->engineFormatName;
    }
    std::string badge(preferredExtension(*listing_->format));
    std::transform(badge.begin(), badge.end(), badge.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return badge;
}

std::vector<std::string> ArchiveBrowserModel::breadcrumb() const {
    return EntryPath(currentDirectory_).components();
}

bool ArchiveBrowserModel::canGoUp() const {
    return !currentDirectory_.empty() && searchText_.empty();
}

void ArchiveBrowserModel::enter(const EntryTree::Node &node) {
    if (!node.isDirectory) {
        return;
    }
    // The node may be one of the rows, which clearing the search replaces.
    const std::string path = node.path;
    setSearchText({});
    setCurrentDirectory(path);
}

void ArchiveBrowserModel::goUp() {
    if (!canGoUp()) {
        return;
    }
    setCurrentDirectory(EntryPath(currentDirectory_).parent());
}

void ArchiveBrowserModel::goTo(const std::string &directory) {
    setSearchText({});
    setCurrentDirectory(directory);
}

std::vector<EntryTree::Node> ArchiveBrowserModel::selectedNodes() const {
    std::vector<EntryTree::Node> nodes;
    for (const EntryTree::Node &node : visibleNodes_) {
        if (selection_.contains(node.path)) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

std::optional<std::set<std::int64_t>> ArchiveBrowserModel::selectedEntryIndexes() const {
    if (!listing_ || selection_.empty()) {
        return std::nullopt;
    }
    std::set<std::int64_t> indexes;
    for (const EntryTree::Node &node : selectedNodes()) {
        addEntryIndexes(node, indexes);
    }
    return indexes.empty() ? std::nullopt : std::optional(std::move(indexes));
}

void ArchiveBrowserModel::addEntryIndexes(const EntryTree::Node &node, std::set<std::int64_t> &indexes) const {
    if (node.entry) {
        indexes.insert(node.entry->index);
    }
    if (node.isDirectory) {
        const std::string prefix = node.path + "/";
        for (const ArchiveEntry &entry : listing_->tree.entries()) {
            if (entry.path.path().starts_with(prefix)) {
                indexes.insert(entry.index);
            }
        }
    }
}

} // namespace kestro
