/*
 * Turns operands into URLs and URLs back into texts. parse tries each operand as an absolute path,
 * then as a relative one, then as a URL.
 */
#include "App/Shell/LaunchArguments.h"

#include <filesystem>
#include <system_error>

namespace kestro {

LaunchArguments LaunchArguments::parse(const std::vector<std::string> &operands) {
    LaunchArguments launch;
    for (const auto &operand : operands) {
        if (operand.empty()) {
            continue;
        }
        if (operand.front() == '/') {
            launch.urls.push_back(Url::fileUrl(operand));
        } else if (operand.front() == '.' || operand.find(':') == std::string::npos) {
            // A leading dot or a missing colon makes a relative path: "a.zip" and "./a:b.zip" are
            // joined to the current folder, while "a:b.zip" goes to Url::parse.
            std::error_code error;
            const auto folder = std::filesystem::current_path(error);
            if (error) {
                launch.unresolved.push_back(operand);
            } else {
                launch.urls.push_back(Url::fileUrl(folder.string() + "/" + operand));
            }
        } else if (auto url = Url::parse(operand)) {
            launch.urls.push_back(std::move(*url));
        }
    }
    return launch;
}

// Only the URLs go out; background, activationToken and unresolved are not part of the result.
std::vector<std::string> LaunchArguments::forwarded() const {
    std::vector<std::string> texts;
    for (const auto &url : urls) {
        texts.push_back(url.absoluteString());
    }
    return texts;
}

} // namespace kestro
