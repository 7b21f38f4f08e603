#pragma once

#include <functional>

#include "Services/Jobs/PostActionRunning.h"

namespace kestro {

// The program's runner over the desktop's own services. Each desktop operation is replaceable, so tests never
// touch the desktop.
class LivePostActions : public PostActionRunning {
public:
    struct Desktop {
        // Asks the file manager to show the items selected; calls `failed` when no file manager answers.
        std::function<void(const std::vector<Url> &items, std::function<void()> failed)> showItems;
        std::function<void(const Url &folder)> openFolder;
        std::function<void()> playCompletionSound;
        std::function<void(const std::string &title, const std::string &body)> postNotification;
        // False when the item could not be moved.
        std::function<bool(const Url &item)> moveToTrash;
    };

    // The freedesktop services of the session: the file manager's ShowItems over D-Bus, the "complete" event
    // sound, the notification service and the user's Trash.
    static Desktop freedesktop();

    // `shutdown` ends the program in order; it is what quitting means.
    explicit LivePostActions(std::function<void()> shutdown, Desktop desktop = freedesktop());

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
