/*
 * Carries out a finished job's follow-up actions by forwarding each to a replaceable desktop
 * operation or, for quitting, to the shutdown callback. Revealing hands over a second route as a
 * callback, and moving to the Trash turns a returned error code into an exception.
 */
#include "Services/Jobs/LivePostActions.h"

#include <system_error>
#include <utility>

#include "KestroCore/L10n.h"

namespace kestro {

LivePostActions::LivePostActions(std::function<void()> shutdown, Desktop desktop)
    : shutdown_(std::move(shutdown)), desktop_(std::move(desktop)) {}

void LivePostActions::reveal(const std::vector<Url> &urls) {
    // Without a file manager on the bus, the folder holding the first item is opened instead, and failing that the
    // user hears why.
    std::function<void()> fallback;
    if (!urls.empty()) {
        // Captures copies of the desktop operations and the folder rather than `this`, so the
        // callback stays usable if it runs after this call, or this object, has ended.
        fallback = [desktop = desktop_, folder = urls.front().deletingLastPathComponent()] {
            if (desktop.openFolder(folder) || !desktop.warn) {
                return;
            }
            const bool hasOpener = desktop.hasOpener && desktop.hasOpener();
            desktop.warn(L10n::string(hasOpener ? "postActions.reveal.noApp" : "postActions.reveal.noOpener"));
        };
    } else {
        fallback = [] {};
    }
    desktop_.showItems(urls, std::move(fallback));
}

void LivePostActions::playSound() {
    desktop_.playCompletionSound();
}

void LivePostActions::notify(const std::string &title, const std::string &body) {
    desktop_.postNotification(title, body);
}

void LivePostActions::trash(const std::vector<Url> &urls) {
    for (const auto &url : urls) {
        if (const auto error = desktop_.moveToTrash(url)) {
            throw std::system_error(error);
        }
    }
}

void LivePostActions::quit() {
    shutdown_();
}

} // namespace kestro
