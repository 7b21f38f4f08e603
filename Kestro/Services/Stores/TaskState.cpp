/*
 * Stores a job's state as an object whose single key is the name of the case, and finds the case
 * again by that name.
 */
#include "Services/Stores/TaskState.h"

#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"
#include "Services/Stores/KeyedCase.h"

namespace kestro {
namespace {

using enum TaskState::Case;

// Both directions search this table. A new case needs a row here and its name in the list within
// `from_json`.
constexpr std::array<std::pair<TaskState::Case, std::string_view>, 6> caseNames{{
    {queued, "queued"},
    {running, "running"},
    {paused, "paused"},
    {finished, "finished"},
    {cancelled, "cancelled"},
    {failed, "failed"},
}};

} // namespace

void to_json(nlohmann::json &json, const TaskState &state) {
    for (const auto &[kind, name] : caseNames) {
        if (kind == state.kind()) {
            // The explicit `object()` matters: a default JSON value would be written as null.
            const auto payload = kind == failed ? nlohmann::json{{"reason", state.reason()}} : nlohmann::json::object();
            json = nlohmann::json{{std::string(name), payload}};
        }
    }
}

void from_json(const nlohmann::json &json, TaskState &state) {
    const auto [name, payload] =
        decodeNamedCase(json, {"queued", "running", "paused", "finished", "cancelled", "failed"});
    for (const auto &[kind, caseName] : caseNames) {
        if (caseName == name) {
            // Only a failure looks into its payload, where the reason is required; the other cases
            // ignore what theirs holds.
            state = kind == failed ? TaskState::failed(json::readRequired<std::string>(payload, "reason"))
                                   : TaskState(kind);
        }
    }
}

} // namespace kestro
