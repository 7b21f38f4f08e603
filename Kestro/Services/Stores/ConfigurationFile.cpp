#include "Services/Stores/ConfigurationFile.h"

#include <exception>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

namespace kestro {
namespace {

LoggedError handledError() {
    try {
        throw;
    } catch (const std::system_error &error) {
        return loggedError(error.code());
    } catch (const nlohmann::json::exception &error) {
        // Text that JSON cannot hold, such as a name that is not UTF-8.
        return {"JSONEncodingError", "json", error.id};
    } catch (...) {
        return {"UnknownError", "unknown", 0};
    }
}

} // namespace

void logFailedSave(const Url &file) {
    Log::config().error("Failed to save " + file.lastPathComponent(), handledError());
}

} // namespace kestro
