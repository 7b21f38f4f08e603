#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include "Features/Settings/FeaturedApp.h"
#include "Features/Settings/FeaturedAppIcons.h"
#include "Features/Settings/HttpsFetch.h"

namespace kestro {

// Whether a listed application that is not installed offers a download or only a learn-more link.
struct FeaturedAppsPolicy {
    bool offersDownload = true;
    bool operator==(const FeaturedAppsPolicy &) const = default;
};

// The state of the maker's list for the whole run. The loader fetches only when a page asks it to load, one fetch at a
// time. Main thread.
class FeaturedAppsLoader : public QObject {
    Q_OBJECT

public:
    struct FeaturedEntry {
        FeaturedApp app;
        // The installed application's desktop entry; nothing when it is not installed.
        std::optional<QString> installedPath;
        bool operator==(const FeaturedEntry &) const = default;
    };

    struct State {
        enum class Kind { loaded, loading, failed };
        Kind kind = Kind::loading;
        std::vector<FeaturedEntry> entries; // only for `loaded`

        static State loading() { return {Kind::loading, {}}; }
        static State failed() { return {Kind::failed, {}}; }
        static State loaded(std::vector<FeaturedEntry> entries) { return {Kind::loaded, std::move(entries)}; }
        bool operator==(const State &) const = default;
    };

    using Fetch = std::function<QCoro::Task<std::optional<HttpsFetch::Response>>(QUrl)>;
    // The desktop entry of the installed application with this identifier; nothing when none is installed.
    using InstalledLookup = std::function<std::optional<QString>(const std::string &bundleId)>;

    explicit FeaturedAppsLoader(Fetch fetch = defaultFetch(), InstalledLookup installed = defaultInstalledLookup(),
                                QObject *parent = nullptr);

    const State &state() const { return state_; }
    void setState(State state);
    // Shows `loading` and stores what `decode` gives. While a fetch is under way, a page shown again waits for its
    // answer instead of asking a second time.
    void load();
    const Fetch &fetch() const { return fetch_; }
    const InstalledLookup &installed() const { return installed_; }
    // The listed applications' icons, fetched through `fetch` and kept for the run.
    FeaturedAppIcons &icons() { return icons_; }

    // "https://<maker's service>/api/apps.php?exclude=kestro".
    static QUrl endpoint();
    // At most this many applications are listed, whatever the service sends.
    static constexpr std::size_t maximumApps = 12;

    // Always `loaded` or `failed`.
    static QCoro::Task<State> decode(Fetch fetch, InstalledLookup installed);

    static Fetch defaultFetch();
    static InstalledLookup defaultInstalledLookup();
    // Reverse-DNS characters only, so an identifier can never name a path outside the applications folders.
    static bool isValidBundleId(const std::string &bundleId);

Q_SIGNALS:
    void stateChanged();

private:
    Fetch fetch_;
    InstalledLookup installed_;
    FeaturedAppIcons icons_;
    State state_ = State::loading();
    bool fetching_ = false;
};

} // namespace kestro
