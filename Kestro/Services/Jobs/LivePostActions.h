#pragma once

#include <functional>
#include <memory>
#include <system_error>

#include "Services/Jobs/PostActionRunning.h"

namespace kestro {

class Trash;

// The program's runner over the desktop's own services. Each desktop operation is replaceable, so tests never
// touch the desktop.
class LivePostActions : public PostActionRunning {
public:
    struct Desktop {
        // Asks the file manager to show the items selected; calls `failed` when no file manager answers.
        std::function<void(const std::vector<Url> &items, std::function<void()> failed)> showItems;
        // False when no application took the folder.
        std::function<bool(const Url &folder)> openFolder;
        // Whether the desktop's opener ("xdg-open") is installed, to tell its absence from a folder nothing opens.
        std::function<bool()> hasOpener;
        // Tells the user why nothing was shown.
        std::function<void(const std::string &message)> warn;
        std::function<void()> playCompletionSound;
        std::function<void(const std::string &title, const std::string &body)> postNotification;
        // Why the item could not be moved; nothing when it was.
        std::function<std::error_code(const Url &item)> moveToTrash;
    };

    // The freedesktop services of the session: the file manager's ShowItems over D-Bus, the "complete" event
    // sound and the notification service; items go to `trash`, the one replaced items go to (none: nothing can be
    // moved to a Trash); what could not be shown is told through `warn`.
    static Desktop freedesktop(std::shared_ptr<const Trash> trash, std::function<void(const std::string &)> warn = {});

    // `shutdown` ends the program in order; it is what quitting means.
    LivePostActions(std::function<void()> shutdown, Desktop desktop);

    void reveal(const std::vector<Url> &urls) override;
    void playSound() override;
    void notify(const std::string &title, const std::string &body) override;
    void trash(const std::vector<Url> &urls) override;
    void quit() override;

private:
    std::function<void()> shutdown_;
    Desktop desktop_;
};

} // namespace kestro
