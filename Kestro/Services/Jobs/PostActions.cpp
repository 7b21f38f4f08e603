/*
 * Converts the post-action choices to and from a JSON object with one key per stored choice.
 */
#include "Services/Jobs/PostActions.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

void to_json(nlohmann::json &json, const PostActions &actions) {
    json = {
        {"openDestination", actions.openDestination},
        {"playSound", actions.playSound},
        {"notify", actions.notify},
        {"trashSource", actions.trashSource},
    };
}

void from_json(const nlohmann::json &json, PostActions &actions) {
    // Checked before `actions` is touched, so a caller that catches the error still has its old
    // values.
    if (!json.is_object()) {
        throw JsonDecodeError("expected an object for post-actions");
    }
    // Clears a reused object first, `quit` included, which no key below sets.
    actions = PostActions{};
    json::readTolerant(json, "openDestination", actions.openDestination);
    json::readTolerant(json, "playSound", actions.playSound);
    json::readTolerant(json, "notify", actions.notify);
    json::readTolerant(json, "trashSource", actions.trashSource);
}

} // namespace kestro
