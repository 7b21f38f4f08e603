#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "KestroEngine/Trash.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro::testing {

// A Trash of the test's own, installed for its lifetime, so that nothing reaches the user's.
class PrivateTrash {
public:
    explicit PrivateTrash(const std::filesystem::path &folder) : trash_(std::make_shared<Trash>(folder)) {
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
