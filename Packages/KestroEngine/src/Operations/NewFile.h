#pragma once

#include <string>

#include "KestroEngine/Staging.h"

namespace kestro {

// A file this job creates and writes. Closing it is a step that can fail (a late write error surfaces there), so
// `close` reports it; a file left open is closed quietly on destruction.
class NewFile {
public:
    // Creates the file, never opening one that exists already. Throws `std::system_error`.
    explicit NewFile(const std::string &path);
    // The file `name` in the staging folder; a refusal throws `ArchiveError::permissionDenied` with the folder's path.
    static NewFile inStaging(const Staging &staging, const std::string &name);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int descriptor() const { return fd_; }
    // Throws `std::system_error`.
    void close();

private:
    int fd_ = -1;
};

} // namespace kestro
