#include "App/Shell/PrivateContainer.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "KestroSupport/Uuid.h"

namespace kestro {

std::unique_ptr<PrivateContainer> PrivateContainer::make() {
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        return nullptr;
    }
    // A fresh name each time, made here and now with mode 0700: a folder someone else placed first is never used.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto folder = temporary / ("kestro-testhost-" + Uuid::random().text());
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return std::unique_ptr<PrivateContainer>(new PrivateContainer(Url::fileUrl(folder.string(), true)));
        }
    }
    return nullptr;
}

PrivateContainer::~PrivateContainer() {
    std::error_code ignored;
    std::filesystem::remove_all(url_.path(), ignored);
}

} // namespace kestro
