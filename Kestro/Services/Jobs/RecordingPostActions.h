#pragma once

#include <optional>
#include <system_error>
#include <utility>

#include "Services/Jobs/PostActionRunning.h"

namespace kestro {

// A runner that performs nothing and only records what it was asked, in the order asked.
class RecordingPostActions : public PostActionRunning {
public:
    std::vector<std::vector<Url>> revealed;
    int sounds = 0;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<std::vector<Url>> trashed;
    int quits = 0;
    // When set, `trash` throws it and records nothing.
    std::optional<std::error_code> trashError;
    // One word per call: "reveal", "sound", "notify", "trash", "quit".
    std::vector<std::string> calls;

    void reveal(const std::vector<Url> &urls) override {
        calls.emplace_back("reveal");
        revealed.push_back(urls);
    }
    void playSound() override {
        calls.emplace_back("sound");
        ++sounds;
    }
    void notify(const std::string &title, const std::string &body) override {
        calls.emplace_back("notify");
        notifications.emplace_back(title, body);
    }
    void trash(const std::vector<Url> &urls) override {
        calls.emplace_back("trash");
        if (trashError) {
            throw std::system_error(*trashError);
        }
        trashed.push_back(urls);
    }
    void quit() override {
        calls.emplace_back("quit");
        ++quits;
    }
};

} // namespace kestro
