#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kestro {

// What to do after a job ends.
struct PostActions {
    bool openDestination = false;
    bool playSound = false;
    bool notify = false;
    bool trashSource = false;
    // Only for the job at hand: never stored.
    bool quit = false;

    bool operator==(const PostActions &) const = default;
};

// The four stored keys; a missing key reads as false, `quit` is neither written nor read.
void to_json(nlohmann::json &json, const PostActions &actions);
void from_json(const nlohmann::json &json, PostActions &actions);

} // namespace kestro
