/*
 * Fetches the maker's list, turns it into entries and publishes the result as one state. load()
 * starts a coroutine that waits for decode(), which fetches, parses and looks up each
 * application's desktop entry; the outcome goes through setState(), which tells the listeners. The
 * icon store gets its own copy of the same fetch function.
 */
#include "Features/Settings/FeaturedAppsLoader.h"

#include <QPointer>
#include <QStandardPaths>
#include <QUrlQuery>

#include "Base/Concurrency/MainThread.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Settings/FeaturedAppsResponse.h"

#ifndef KESTRO_FEATURED_APPS_HOST
#define KESTRO_FEATURED_APPS_HOST "apps.tavmir.com"
#endif

namespace kestro {

FeaturedAppsLoader::FeaturedAppsLoader(Fetch fetch, InstalledLookup installed, QObject *parent)
    : QObject(parent), fetch_(std::move(fetch)), installed_(std::move(installed)), icons_(fetch_) {}

void FeaturedAppsLoader::setState(State state) {
    KESTRO_ASSERT_MAIN_THREAD();
    // Listeners hear only real changes. The first load() finds the state already loading and emits
    // nothing, while a retry after a failure emits for loading and again for the outcome.
    if (state_ == state) {
        return;
    }
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void FeaturedAppsLoader::load() {
    KESTRO_ASSERT_MAIN_THREAD();
    if (fetching_) {
        return;
    }
    // Set before setState(), whose listeners run at once: one that calls load() again must find
    // the fetch marked as running.
    fetching_ = true;
    setState(State::loading());
    // The work uses copies of both functions and a guarded pointer, so it can finish after the
    // loader is gone; the result is then dropped. The flag is cleared before the state is set, so
    // a listener may start a new load.
    spawnOnMain([self = QPointer<FeaturedAppsLoader>(this), fetch = fetch_, installed = installed_]() -> QCoro::Task<> {
        auto decoding = decode(fetch, installed);
        auto state = co_await std::move(decoding);
        if (self) {
            self->fetching_ = false;
            self->setState(std::move(state));
        }
    });
}

QUrl FeaturedAppsLoader::endpoint() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(KESTRO_FEATURED_APPS_HOST));
    url.setPath(QStringLiteral("/api/apps.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("exclude"), QStringLiteral("kestro"));
    url.setQuery(query);
    return url;
}

QCoro::Task<FeaturedAppsLoader::State> FeaturedAppsLoader::decode(Fetch fetch, InstalledLookup installed) {
    // Named first: GCC 12 destroys a temporary inside a co_await expression twice.
    auto fetching = fetch(endpoint());
    const auto response = co_await std::move(fetching);
    // An answer without a status is accepted; one with a status must be 200, so a 404 fails.
    if (!response || (response->httpStatus && *response->httpStatus != 200)) {
        co_return State::failed();
    }
    const auto document = FeaturedAppsResponse::decode(
        std::string_view(response->body.constData(), static_cast<std::size_t>(response->body.size())));
    if (!document || !document->ok) {
        co_return State::failed();
    }
    std::vector<FeaturedEntry> entries;
    for (const auto &app : document->apps) {
        // Keeps the service's order: of 15 applications the first 12 stay.
        if (entries.size() == maximumApps) {
            break;
        }
        entries.push_back({app, app.bundleId.empty() ? std::nullopt : installed(app.bundleId)});
    }
    co_return State::loaded(std::move(entries));
}

FeaturedAppsLoader::Fetch FeaturedAppsLoader::defaultFetch() {
    return [](QUrl url) { return HttpsFetch::get(std::move(url), {}); };
}

bool FeaturedAppsLoader::isValidBundleId(const std::string &bundleId) {
    // "org.example.App" passes; "../App" fails on its leading dot and "a/b" on the slash, which is
    // not among the allowed characters below.
    if (bundleId.empty() || bundleId.size() > 255 || bundleId.front() == '.' || bundleId.front() == '-' ||
        bundleId.find("..") != std::string::npos) {
        return false;
    }
    for (const char character : bundleId) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '.' || character == '-' ||
                             character == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

FeaturedAppsLoader::InstalledLookup FeaturedAppsLoader::defaultInstalledLookup() {
    return [](const std::string &bundleId) -> std::optional<QString> {
        if (!isValidBundleId(bundleId)) {
            return std::nullopt;
        }
        // For "org.example.App" this looks for "org.example.App.desktop". An empty result means no
        // such file and becomes nothing.
        const auto path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                 QString::fromStdString(bundleId) + QStringLiteral(".desktop"));
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
}

} // namespace kestro
