/*
 * Turns an archive's listing into the rows, selection and texts of a browser window. load runs
 * runLoad, which asks the jobs for a listing and stores the outcome through setPassword,
 * setListing and setState. The setters for folder, search and sort, like setListing, go through
 * rebuild, the one place where rows are made. Rows are pointers into the tree held by listing_ or
 * into searchNodes_, and the selection is row numbers into those rows, so whatever replaces one
 * must carry the others along. The path lookup and the sorted entry positions are caches filled on
 * first use and dropped when what they describe is replaced.
 */
#include "Features/Browser/ArchiveBrowserModel.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numeric>

#include <QCoro/QCoroSignal>

#include "Base/Concurrency/MainThread.h"
#include "Features/Browser/EntryKindText.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/EntryPath.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Text.h"

namespace kestro {

namespace {} // namespace

ArchiveBrowserModel::ArchiveBrowserModel(Url url, BrowserJobs jobs, QObject *parent)
    : QObject(parent), url_(std::move(url)), source_(ArchiveSource::forFile(url_)), jobs_(std::move(jobs)) {
    connect(&archiveWatch_, &QFileSystemWatcher::fileChanged, this, &ArchiveBrowserModel::archiveFileChanged);
}

// Runs after each successful load, because Qt drops a path from the watcher once its file is
// renamed or removed; a path still watched is not added twice.
void ArchiveBrowserModel::watchArchive() {
    const auto path = QString::fromStdString(url_.path());
    if (!archiveWatch_.files().contains(path)) {
        archiveWatch_.addPath(path);
    }
}

void ArchiveBrowserModel::archiveFileChanged() {
    // A file written anew is still the archive; one moved away (to the Trash after an extraction) or deleted is not,
    // and nothing may run by its listing any more.
    if (state_.kind != State::Kind::ready || std::filesystem::exists(url_.path())) {
        return;
    }
    // The rows and listing_ stay as they are. Leaving the ready state is what makes isReady false,
    // so that extractDirectly, extractWithSheet and test return without starting a job.
    setState(State::failed(ArchiveError::notFound(url_.path())));
}

ArchiveBrowserModel::~ArchiveBrowserModel() {
    close();
}

// closing_ is not renewed, unlike quietStop_ in cancelQuietWork, so a quiet extraction started
// after this is stopped from the outset. A second call, such as the destructor's after an explicit
// close, does nothing more.
void ArchiveBrowserModel::close() {
    closing_.request_stop();
    quietStop_.request_stop();
}

void ArchiveBrowserModel::cancelQuietWork() {
    // Running extractions hold tokens of this source and keep its shared state alive, so replacing
    // the source below does not take the stop request back from them.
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
    // Cleared before the rebuild, which would otherwise keep selected paths that are still rows.
    // In a whole-archive search the rows do not depend on the folder, so without this the old
    // selection would survive the move.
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
    selectFirstRowIfNone();
}

void ArchiveBrowserModel::setSearchScope(SearchScope scope) {
    if (scope == searchScope_) {
        return;
    }
    searchScope_ = scope;
    Q_EMIT searchScopeChanged();
    rebuild();
    selectFirstRowIfNone();
}

// A new order shows the same set of rows, so rebuild can carry a selection over whole and no first
// row has to be chosen, as it may after a new search.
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

// The set yields paths in string order, so the row numbers collected here need not ascend when the
// rows are sorted by something else.
void ArchiveBrowserModel::setSelection(const Selection &paths) {
    std::vector<int> rows;
    for (const std::string &path : paths) {
        if (const int row = rowOf(path); row >= 0) {
            rows.push_back(row);
        }
    }
    setSelectedRows(RowSelection::rows(std::move(rows)));
}

void ArchiveBrowserModel::setSelectedRows(RowSelection rows) {
    // A selection chosen after the first row's, even of that same row, is the user's own.
    selectionIsFirstRowOnly_ = false;
    if (rows == selectedRows_) {
        return;
    }
    selectedRows_ = std::move(rows);
    Q_EMIT selectionChanged();
}

void ArchiveBrowserModel::selectAll() {
    setSelectedRows(RowSelection::all(static_cast<int>(visibleNodes_.size())));
}

// Row numbers mean something only together with the present visibleNodes_; the paths returned here
// can be kept across a rebuild and handed back to setSelection.
ArchiveBrowserModel::Selection ArchiveBrowserModel::selection() const {
    Selection paths;
    selectedRows_.forEachRow([&](int row) { paths.emplace(visibleNodes_[static_cast<std::size_t>(row)]->path()); });
    return paths;
}

// Fills the path-to-row map on the first call after a rebuild and answers later calls from it. The
// keys are views that own no text, so the map must not be consulted once the rows it was made from
// are gone. If two rows share a path, emplace keeps the first.
int ArchiveBrowserModel::rowOf(std::string_view path) const {
    if (!hasRowByPath_) {
        rowByPath_.clear();
        rowByPath_.reserve(visibleNodes_.size());
        for (std::size_t row = 0; row < visibleNodes_.size(); ++row) {
            rowByPath_.emplace(visibleNodes_[row]->path(), static_cast<int>(row));
        }
        hasRowByPath_ = true;
    }
    const auto found = rowByPath_.find(path);
    return found == rowByPath_.end() ? -1 : found->second;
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

void ArchiveBrowserModel::setListing(SharedListing listing) {
    // The rows still point into the old tree until they are rebuilt.
    const SharedListing previous = std::exchange(listing_, std::move(listing));
    // Both caches describe the old tree. entriesByPath_ holds positions in its entries, which
    // would name other entries, or none, in the new one; they must be empty before anything asks
    // for rows or indexes again.
    search_.clear();
    entriesByPath_.clear();
    rebuild();
    // Told after the rebuild, so a listener finds rows that already belong to the new listing.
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
                // Reset before the signal, so that a waiter that calls load again on waking starts
                // a new load instead of waiting for an end that has already been told.
                model->loading_ = false;
                Q_EMIT model->loadEnded();
            }
        }
    } endOfLoad{this};
    co_await runLoad();
}

QCoro::Task<> ArchiveBrowserModel::runLoad() {
    // During a reload the old rows stay in place, but the state is no longer ready, so no recorded
    // extraction or test starts by them.
    setState(State::of(State::Kind::loading));
    // A part the user has since put beside the others (or taken away) counts on the next listing.
    if (auto rescanned = ArchiveSource::forFile(url_); rescanned != source_) {
        source_ = std::move(rescanned);
        Q_EMIT sourceChanged();
    }
    BrowserListingRequest request{source_, password_,           std::nullopt, {NameEncoding::utf8},
                                  window_, closing_.get_token()};
    // UTF-8 goes first and the order from the settings is appended: with two encodings set there,
    // the request carries three candidates.
    const auto order = jobs_.settings().encodingOrder;
    request.candidates.insert(request.candidates.end(), order.begin(), order.end());

    auto listed = jobs_.list(std::move(request));
    QPointer<ArchiveBrowserModel> self(this);
    BrowserListingOutcome outcome = co_await listed;
    // The model may have been destroyed during the wait. From here on members may be touched only
    // if this check passes; the outcome itself is a local and outlives the model.
    if (!self) {
        co_return;
    }
    // No outcome means the listing was cancelled. Here and on an error, the listing and password
    // of an earlier load are left untouched.
    if (!outcome) {
        setState(State::of(State::Kind::cancelled));
        co_return;
    }
    if (auto *error = std::get_if<ArchiveError>(&*outcome)) {
        setState(State::failed(std::move(*error)));
        co_return;
    }
    auto &listing = std::get<BrowserListing>(*outcome);
    // The password and the rows are in place before the state turns ready, so whoever reacts to
    // that state can use both. The watch comes last, since archiveFileChanged ignores events in
    // other states.
    setPassword(std::move(listing.password));
    setListing(std::move(listing.listing));
    setState(State::of(State::Kind::ready));
    watchArchive();
}

// A listing that recorded no file counts as not current, because there is nothing to compare the
// archive with.
bool ArchiveBrowserModel::listingIsCurrent() const {
    return state_.kind == State::Kind::ready && listing_ && !source_.volumeSet && listing_->file &&
           !listing_->fileChanged();
}

void ArchiveBrowserModel::switchEncoding(NameEncoding encoding) {
    if (!listing_ || listing_->engine != EngineID::libarchive) {
        return;
    }
    // Choosing the encoding the listing's verdict already names is recorded as no manual choice.
    setManualEncoding(encoding == listing_->encodingVerdict.encoding ? std::nullopt
                                                                     : std::optional<NameEncoding>(encoding));
    // The names are decoded into a new ListResult; a job that shares the old one goes on reading
    // it unchanged.
    setListing(std::make_shared<const ListResult>(listing_->redecoded(encoding)));
    // The current folder is a path in the old decoding and may not exist under the new names, so
    // browsing restarts at the root.
    setCurrentDirectory({});
}

// Makes the rows anew from the folder, search and sort, then moves the selection by path. With
// rows a, b, c and row 2 selected, a reversed order gives c, b, a and the selection becomes row 0.
// The mark for a first row chosen by the program is left alone, so sorting does not turn that
// choice into the user's.
void ArchiveBrowserModel::rebuild() {
    // The old rows, and the search rows they may point into, stay alive until the selection has followed them.
    const Rows previousRows = std::move(visibleNodes_);
    // Moving a vector hands over its storage, so pointers in previousRows into these nodes stay
    // valid.
    const std::vector<EntryTree::Node> previousSearchNodes = std::move(searchNodes_);
    const RowSelection previousSelection = selectedRows_;
    visibleNodes_.clear();
    searchNodes_.clear();
    if (listing_) {
        if (searchText_.empty()) {
            for (const EntryTree::Node &node : listing_->tree.nodes(currentDirectory_)) {
                visibleNodes_.push_back(&node);
            }
        } else {
            visibleNodes_ = searchRows();
        }
        // A level comes from the tree in name order already.
        if (!(searchText_.empty() && sortColumn_ == SortColumn::name && sortAscending_)) {
            BrowserRowOrder::sort(visibleNodes_, sortColumn_, sortAscending_);
        }
    }
    // Must come before the rowOf calls below, which would otherwise answer with the old row
    // numbers.
    hasRowByPath_ = false;
    // Without a listing the selection is left as it is; otherwise it keeps the paths that are still rows.
    if (listing_) {
        std::vector<int> kept;
        previousSelection.forEachRow([&](int row) {
            if (const int now = rowOf(previousRows[static_cast<std::size_t>(row)]->path()); now >= 0) {
                kept.push_back(now);
            }
        });
        selectedRows_ = RowSelection::rows(std::move(kept));
    }
    // Rows are compared as pointers. That works because the old nodes are still alive here, so a
    // new node cannot have taken over an old address. A whole-archive search before or after
    // counts as a change by itself.
    if (visibleNodes_ != previousRows || !previousSearchNodes.empty() || !searchNodes_.empty()) {
        Q_EMIT visibleNodesChanged();
    }
    if (selectedRows_ != previousSelection) {
        Q_EMIT selectionChanged();
    }
}

// A search of one level returns pointers to the tree's own nodes. A whole-archive search has to
// make nodes from the matching entries, and searchNodes_ owns these for as long as the rows show
// them.
ArchiveBrowserModel::Rows ArchiveBrowserModel::searchRows() {
    const EntryTree &tree = listing_->tree;
    const std::string needle = BrowserSearchIndex::folded(searchText_);
    if (searchScope_ == SearchScope::currentLevel) {
        return search_.matchingNodes(tree, currentDirectory_, needle);
    }
    const auto matches = search_.matchingEntries(tree, needle);
    searchNodes_.reserve(matches.size());
    for (const std::size_t position : matches) {
        searchNodes_.push_back(tree.entryNode(position));
    }
    Rows rows;
    rows.reserve(searchNodes_.size());
    // Pointers are taken only once searchNodes_ is complete, since adding to a vector can move its
    // elements.
    for (const EntryTree::Node &node : searchNodes_) {
        rows.push_back(&node);
    }
    return rows;
}

std::string ArchiveBrowserModel::kind(const EntryTree::Node &node) {
    return EntryKindText::of(node);
}

std::string ArchiveBrowserModel::statusText() const {
    if (!listing_) {
        return {};
    }
    // The first row the program selected for the keyboard is no choice of the user's, and counts for nothing here.
    if (!selectedRows_.empty() && !selectionIsFirstRowOnly_) {
        std::int64_t bytes = 0;
        selectedRows_.forEachRow([&](int row) { bytes += visibleNodes_[static_cast<std::size_t>(row)]->totalSize; });
        return L10n::format("browser.status.selected %lld %@",
                            {static_cast<std::int64_t>(selectedRows_.count()), ByteCountFormatter::fileStyle(bytes)});
    }
    if (!searchText_.empty()) {
        return L10n::format("browser.status.searchResults %lld", {static_cast<std::int64_t>(visibleNodes_.size())});
    }
    // These figures come from the tree, not the rows, so they stay the same whichever folder is
    // open.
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
    // Taking unsigned char matters: std::toupper is undefined for negative values, which a plain
    // char may hold.
    std::transform(badge.begin(), badge.end(), badge.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return badge;
}

std::vector<std::string> ArchiveBrowserModel::breadcrumb() const {
    return EntryPath(currentDirectory_).components();
}

bool ArchiveBrowserModel::rowsSpanFolders() const {
    return !searchText_.empty() && searchScope_ == SearchScope::wholeArchive;
}

bool ArchiveBrowserModel::canGoUp() const {
    return !currentDirectory_.empty() && searchText_.empty();
}

void ArchiveBrowserModel::enter(const EntryTree::Node &node) {
    if (!node.isDirectory) {
        return;
    }
    // The node may be one of the rows, which clearing the search replaces.
    goTo(std::string(node.path()));
}

void ArchiveBrowserModel::goUp() {
    if (canGoUp()) {
        goTo(EntryPath(currentDirectory_).parent());
    }
}

void ArchiveBrowserModel::goTo(const std::string &directory) {
    const std::string left = currentDirectory_;
    // Done before the comparison, so that going to the folder already open still ends a search.
    setSearchText({});
    if (directory == currentDirectory_) {
        return;
    }
    setCurrentDirectory(directory);
    // Going up, the folder the user leaves (or the one holding it) is selected, so the way back down is where the
    // eye already is; going elsewhere, the first row is, as in a new window.
    const std::string prefix = currentDirectory_.empty() ? std::string() : currentDirectory_ + '/';
    // Leaving a/b/c for a gives the prefix a/ and the rest b/c, so a/b is selected. The slash in
    // the prefix keeps a folder such as ab from passing as one below a.
    if (left.size() > prefix.size() && left.starts_with(prefix)) {
        const std::string below = left.substr(prefix.size());
        setSelection({prefix + below.substr(0, below.find('/'))});
    }
    selectFirstRowIfNone();
}

void ArchiveBrowserModel::selectFirstRowIfNone() {
    if (!selectedRows_.empty() || visibleNodes_.empty()) {
        return;
    }
    // Marked before it is told, so that whoever hears of it knows it for the program's choice.
    selectedRows_ = RowSelection::rows({0});
    // Set directly rather than through setSelectedRows, which would clear this mark.
    selectionIsFirstRowOnly_ = true;
    Q_EMIT selectionChanged();
}

std::vector<EntryTree::Node> ArchiveBrowserModel::selectedNodes() const {
    std::vector<EntryTree::Node> nodes;
    nodes.reserve(selectedRows_.count());
    selectedRows_.forEachRow([&](int row) { nodes.push_back(*visibleNodes_[static_cast<std::size_t>(row)]); });
    return nodes;
}

std::optional<std::set<std::int64_t>> ArchiveBrowserModel::selectedEntryIndexes() const {
    if (!listing_ || selectedRows_.empty() || selectionIsFirstRowOnly_) {
        return std::nullopt;
    }
    std::set<std::int64_t> indexes;
    selectedRows_.forEachRow([&](int row) { addEntryIndexes(*visibleNodes_[static_cast<std::size_t>(row)], indexes); });
    return indexes.empty() ? std::nullopt : std::optional(std::move(indexes));
}

// Needs a listing, which callers check first. A folder known only from the paths below it has no
// entry of its own and contributes just those. The set absorbs duplicates when a folder and
// something inside it are both selected.
void ArchiveBrowserModel::addEntryIndexes(const EntryTree::Node &node, std::set<std::int64_t> &indexes) const {
    if (node.entry()) {
        indexes.insert(node.entry()->index);
    }
    if (!node.isDirectory) {
        return;
    }
    const auto &entries = listing_->tree.entries();
    // The spelled-out return type keeps this a reference; a deduced one would copy the string, and
    // the view taken of it in the search below would dangle.
    const auto pathAt = [&entries](std::uint32_t position) -> const std::string & {
        return entries[position].path.path();
    };
    if (entriesByPath_.empty() && !entries.empty()) {
        entriesByPath_.resize(entries.size());
        std::iota(entriesByPath_.begin(), entriesByPath_.end(), 0U);
        std::ranges::sort(entriesByPath_, {}, pathAt);
    }
    // With the sorted paths a, a-b, a/x, a/y, ab, the prefix a/ makes the search land on a/x and
    // the loop stop at ab. Without the slash, a-b and ab would be taken as well.
    const std::string prefix = std::string(node.path()) + "/";
    auto position = std::ranges::lower_bound(entriesByPath_, std::string_view(prefix), {},
                                             [&](std::uint32_t at) { return std::string_view(pathAt(at)); });
    for (; position != entriesByPath_.end() && pathAt(*position).starts_with(prefix); ++position) {
        indexes.insert(entries[*position].index);
    }
}

} // namespace kestro
