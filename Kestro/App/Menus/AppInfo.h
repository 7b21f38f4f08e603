#pragma once

#include <QUrl>

namespace kestro {

// Fixed addresses of the build.
struct AppInfo {
    AppInfo() = delete;

    // The product's web page.
    static QUrl websiteURL();
};

} // namespace kestro
