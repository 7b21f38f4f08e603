#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "KestroEngine/Trash.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {

// A Trash of the test's own, installed for its lifetime, so that nothing reaches the user's. By default no file
// system counts as the system's own, so a test's private tmpfs stands for another disk with a Trash at its top.
class PrivateTrash {
public:
    explicit PrivateTrash(
        const std::filesystem::path &folder, Trash::SystemInternalCheck isSystemInternal = [](dev_t) { return false; })
        : trash_(std::make_shared<Trash>(folder, std::move(isSystemInternal))) {
        Trash::install(trash_);
    }
    ~PrivateTrash() { Trash::install(nullptr); }
    PrivateTrash(const PrivateTrash &) = delete;
    PrivateTrash &operator=(const PrivateTrash &) = delete;

    std::filesystem::path files() const { return trash_->homeTrash() / "files"; }
    std::string info(const std::string &name) const {
        return readFile(trash_->homeTrash() / "info" / (name + ".trashinfo"));
    }

private:
    std::shared_ptr<Trash> trash_;
};

} // namespace kestro::testing
