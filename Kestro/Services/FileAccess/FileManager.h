#pragma once

#include <string>

namespace kestro {

// The file-system questions that access checks ask, answered for the program's effective user. Tests derive from
// it to refuse what permissions never refuse to root.
class FileManager {
public:
    virtual ~FileManager() = default;

    static const FileManager &standard();

    // Whether an item exists at the path, following symbolic links.
    virtual bool fileExists(const std::string &path) const;
    virtual bool isReadableFile(const std::string &path) const;
    virtual bool isWritableFile(const std::string &path) const;
};

} // namespace kestro
