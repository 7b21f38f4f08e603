#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/NameEncoding.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ListResult.h"

namespace kestro {

// A listing that opened the archive, with the password in use when it succeeded (none when there was none).
struct BrowserListing {
    SharedListing listing;
    std::optional<std::string> password;
};

// What an archive window asks the job coordinator's list flow for.
struct BrowserListingRequest {
    ArchiveSource source;
    std::optional<std::string> password;
    std::optional<NameEncoding> encodingOverride;
    std::vector<NameEncoding> candidates;
    // The parent of the flow's prompts and alerts.
    QPointer<QWidget> window;
    // Requested when the window gives up on the listing (it closed): the listing stops and asks nothing more.
    std::stop_token stop{};
};

// None when the password prompt was dismissed or access was refused (already reported); otherwise the listing or
// the error that ended it.
using BrowserListingOutcome = std::optional<std::variant<BrowserListing, ArchiveError>>;

// The list flow of the job coordinator, as the browser sees it.
using BrowserListingFlow = std::function<QCoro::Task<BrowserListingOutcome>(BrowserListingRequest)>;

} // namespace kestro
