#include "Shell/LaunchArguments.h"

namespace kestro {

LaunchArguments LaunchArguments::parse(const std::vector<std::string> &arguments) {
    LaunchArguments launch;
    for (const auto &argument : arguments) {
        if (argument == backgroundFlag) {
            launch.background = true;
        } else if (argument.empty()) {
            continue;
        } else if (argument.front() == '/' || argument.front() == '.' || argument.find(':') == std::string::npos) {
            launch.urls.push_back(Url::fileUrl(argument));
        } else if (auto url = Url::parse(argument)) {
            launch.urls.push_back(std::move(*url));
        }
    }
    return launch;
}

std::vector<std::string> LaunchArguments::forwarded() const {
    std::vector<std::string> arguments;
    for (const auto &url : urls) {
        arguments.push_back(url.absoluteString());
    }
    if (background) {
        arguments.emplace_back(backgroundFlag);
    }
    return arguments;
}

} // namespace kestro
