#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "Features/Browser/BrowserJobs.h"
#include "Features/Browser/BrowserListing.h"
#include "Features/Browser/BrowserRowOrder.h"
#include "Features/Browser/BrowserSearchIndex.h"
#include "Features/Browser/RowSelection.h"
#include "Features/Browser/ScratchFolderLease.h"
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
//
// The rows are views of the listing's tree (or, for a whole-archive search, of rows the model keeps), and the
// selection is kept as ranges of rows, so that large folders stay cheap to sort, search and select.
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
    using SortColumn = BrowserSortColumn;
    using Selection = std::set<std::string>;
    using Rows = std::vector<const EntryTree::Node *>;
    // What a quiet extraction of one row wrote: the item at the row's own path inside a new folder, the error that
    // ended it, or nothing worth reporting.
    struct QuietOutcome {
        enum class Kind { written, failed, nothing };
        Kind kind = Kind::nothing;
        std::optional<Url> url;
        std::optional<ArchiveError> error;

        static QuietOutcome written(Url url) { return {Kind::written, std::move(url), std::nullopt}; }
        static QuietOutcome failed(ArchiveError error) { return {Kind::failed, std::nullopt, std::move(error)}; }
        static QuietOutcome nothing() { return {}; }
        bool operator==(const QuietOutcome &) const = default;
    };

    ArchiveBrowserModel(Url url, BrowserJobs jobs, QObject *parent = nullptr);
    ~ArchiveBrowserModel() override;

    const Url &url() const { return url_; }
    const ArchiveSource &source() const { return source_; }
    const State &state() const { return state_; }
    const SharedListing &listing() const { return listing_; }
    const std::optional<std::string> &password() const { return password_; }
    const std::string &currentDirectory() const { return currentDirectory_; }
    const std::string &searchText() const { return searchText_; }
    SearchScope searchScope() const { return searchScope_; }
    SortColumn sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return sortAscending_; }
    // The paths of the selected rows.
    Selection selection() const;
    const RowSelection &selectedRows() const { return selectedRows_; }
    bool hasSelection() const { return !selectedRows_.empty(); }
    const Rows &visibleNodes() const { return visibleNodes_; }
    // The row showing `path`, or -1.
    int rowOf(std::string_view path) const;
    QWidget *window() const { return window_; }
    const std::optional<NameEncoding> &manualEncoding() const { return manualEncoding_; }
    bool isBusy() const { return isBusy_; }
    // A quiet extraction (preview, open, drag-out) is running.
    bool isWorkingQuietly() const { return quietJobs_ > 0; }
    const BrowserJobs &jobs() const { return jobs_; }
    // The listing is ready and was made of the archive file as it is now (`ListResult::file`), so what it
    // shows is what an extraction by it reads. Never for a volume set, whose other parts are not watched.
    bool listingIsCurrent() const;

    void setCurrentDirectory(const std::string &directory);
    void setSearchText(const std::string &text);
    void setSearchScope(SearchScope scope);
    void setSortColumn(SortColumn column);
    void setSortAscending(bool ascending);
    // Selects the rows of the given paths; paths that are not among the rows are dropped.
    void setSelection(const Selection &paths);
    void setSelectedRows(RowSelection rows);
    void selectAll();
    // A listing the user arrives at answers Return, Space and the arrows at once: its first row is selected (when
    // nothing is). An extraction still takes the whole archive until the user changes the selection.
    void selectFirstRowIfNone();
    void setWindow(QWidget *window);

    // Lists the archive (again, with the remembered password); a call while a load runs waits for that load.
    QCoro::Task<> load();
    // Decodes a libarchive listing's names again; anything else stays as it is.
    void switchEncoding(NameEncoding encoding);

    void enter(const EntryTree::Node &node);
    void goUp();
    void goTo(const std::string &directory);

    // Extract the selection (everything when nothing is selected) with the saved settings, or through the extract
    // sheet; test the whole archive. Each runs as a recorded job of the coordinator, which reports it.
    QCoro::Task<> extractDirectly(QPointer<QWidget> window);
    QCoro::Task<> extractWithSheet(QPointer<QWidget> window);
    QCoro::Task<> test(QPointer<QWidget> window);
    // Extracts one row (a folder with everything below it) into a new folder inside `folder`, without record,
    // progress or report; the extraction holds the folder until it ends. It ends with nothing when `stop` is
    // requested, when the quiet work is cancelled and when the model closes.
    QCoro::Task<QuietOutcome> extractQuietlyReporting(EntryTree::Node node,
                                                      std::shared_ptr<const ScratchFolderLease> folder,
                                                      QPointer<QWidget> window, std::stop_token stop = {});
    // Stops every quiet extraction running now.
    void cancelQuietWork();
    // The window is closing: the listing and every quiet extraction stop, and nothing of them is asked or shown.
    void close();

    std::string statusText() const;
    std::string formatBadge() const;
    std::vector<std::string> breadcrumb() const;
    bool canGoUp() const;
    // The rows are a search of the whole archive, so they may come from many folders.
    bool rowsSpanFolders() const;
    std::vector<EntryTree::Node> selectedNodes() const;
    // The archive entries the selection stands for; none means the whole archive, also while the selection is only
    // the first row selected for the keyboard.
    std::optional<std::set<std::int64_t>> selectedEntryIndexes() const;

    static std::string kind(const EntryTree::Node &node);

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
    void sourceChanged();
    void isBusyChanged();
    void isWorkingQuietlyChanged();
    // Internal: tells callers waiting in `load()` that the running load has ended.
    void loadEnded();

private:
    // The entry itself and, for a folder, every entry below it.
    void addEntryIndexes(const EntryTree::Node &node, std::set<std::int64_t> &indexes) const;
    QCoro::Task<> runLoad();
    // Watches the archive file while a listing of it is shown; the listing goes once the file is gone.
    void watchArchive();
    void archiveFileChanged();
    // A listing is shown, so jobs may run by it.
    bool isReady() const { return state_.kind == State::Kind::ready && listing_; }
    void rebuild();
    Rows searchRows();
    void setState(State state);
    // Replaces the listing and rebuilds the rows from it.
    void setListing(SharedListing listing);
    void setPassword(std::optional<std::string> password);
    void setManualEncoding(std::optional<NameEncoding> encoding);
    void setBusy(bool busy);
    void addQuietJob(int change);
    // `trashConfirmed`: a sheet already asked about the Trash after extracting.
    QCoro::Task<> runExtract(SharedListing listing, ExtractOptions options, PostActions after,
                             QPointer<QWidget> window, bool trashConfirmed);
    ExtractOptions optionsWith(ExtractDestination destination, ConflictPolicy policy, bool flatten) const;
    BrowserJobs::PasswordAccepted passwordRemembering();

    const Url url_;
    ArchiveSource source_;
    const BrowserJobs jobs_;
    State state_;
    SharedListing listing_;
    std::optional<std::string> password_;
    std::string currentDirectory_;
    std::string searchText_;
    SearchScope searchScope_ = SearchScope::currentLevel;
    SortColumn sortColumn_ = SortColumn::name;
    bool sortAscending_ = true;
    RowSelection selectedRows_;
    // The selection is the first row `selectFirstRowIfNone` chose, not one the user made.
    bool selectionIsFirstRowOnly_ = false;
    Rows visibleNodes_;
    // The rows of a whole-archive search, made from entries; `visibleNodes_` points into them.
    std::vector<EntryTree::Node> searchNodes_;
    BrowserSearchIndex search_;
    mutable std::unordered_map<std::string_view, int> rowByPath_;
    mutable bool hasRowByPath_ = false;
    // Positions in the tree's entries sorted by path, made on first use: a folder's entries are one run in it.
    mutable std::vector<std::uint32_t> entriesByPath_;
    QPointer<QWidget> window_;
    bool loading_ = false;
    std::optional<NameEncoding> manualEncoding_;
    bool isBusy_ = false;
    int quietJobs_ = 0;
    std::stop_source quietStop_;
    std::stop_source closing_;
    QFileSystemWatcher archiveWatch_;
};

} // namespace kestro
