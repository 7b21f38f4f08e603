#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "KestroSupport/FileSystem.h"

namespace kestro::testing {

// The real file system answering as NFS or a FUSE mount does: the no-replace rename refused (EINVAL, or ENOSYS),
// and hard links refused too where asked (EPERM), so that the fallbacks run without any such mount.
class RefusingMoves : public FileSystem {
public:
    explicit RefusingMoves(std::optional<std::errc> rename = std::errc::invalid_argument,
                           std::optional<std::errc> link = std::nullopt)
        : rename_(rename), link_(link) {}

    std::error_code renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to) const override {
        return rename_ ? std::make_error_code(*rename_) : FileSystem::renameNoReplace(from, to);
    }
    std::error_code hardLink(const std::filesystem::path &from, const std::filesystem::path &to) const override {
        return link_ ? std::make_error_code(*link_) : FileSystem::hardLink(from, to);
    }

private:
    std::optional<std::errc> rename_;
    std::optional<std::errc> link_;
};

} // namespace kestro::testing
