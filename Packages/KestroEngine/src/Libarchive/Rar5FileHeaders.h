#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// Which file headers of a RAR 5 archive carry an encryption record, which libarchive reads past without marking the
// entry encrypted; it then decodes the encrypted data as if it were plain. Walks the headers of the archive's files
// in order, one volume after the other, seeking past each block's data, and follows the archive reader's entries
// one by one.
class Rar5FileHeaders {
public:
    explicit Rar5FileHeaders(std::vector<std::string> paths);

    // Whether the data of the next entry's file header is encrypted. False once the headers cannot be walked:
    // libarchive tells their damage in its own terms.
    bool nextIsEncrypted();

private:
    struct Block {
        std::uint64_t type = 0;
        std::uint64_t flags = 0;
        bool encrypted = false;
    };

    // The block at `offset_`, which then moves past it; nothing at the end of the volume's file.
    std::optional<Block> nextBlock();
    bool openNextVolume();

    std::vector<std::string> paths_;
    std::size_t nextVolume_ = 0;
    std::ifstream file_;
    std::int64_t offset_ = 0;
    bool lost_ = false;
};

} // namespace kestro
