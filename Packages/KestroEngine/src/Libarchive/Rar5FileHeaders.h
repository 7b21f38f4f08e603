#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// Which file headers of a RAR 5 archive carry an encryption record, which libarchive reads past without marking the
// entry encrypted (it then decodes the encrypted data as if it were plain), and whether the archive is cut short,
// where libarchive ends quietly. Walks the headers of the archive's files in order, one volume after the other,
// seeking past each block's data, and follows the archive reader's entries one by one.
class Rar5FileHeaders {
public:
    explicit Rar5FileHeaders(std::vector<std::string> paths);

    // Whether the data of the next entry's file header is encrypted. False once the headers cannot be walked:
    // libarchive tells their damage in its own terms.
    bool nextIsEncrypted();
    // Whether the headers after those walked so far run past the end of their file, or the last volume ends before
    // its end-of-archive block. False where the walk was lost to other damage.
    bool endsEarly();

private:
    struct Block {
        std::uint64_t type = 0;
        std::uint64_t flags = 0;
        bool encrypted = false;
    };

    // The next file block that begins an entry; nothing once the volumes are walked or the walk is lost.
    std::optional<Block> nextEntryBlock();
    // The block at `offset_`, which then moves past it; nothing at the end of the volume's file.
    std::optional<Block> nextBlock();
    bool openNextVolume();
    void cutHere();

    std::vector<std::string> paths_;
    std::size_t nextVolume_ = 0;
    std::ifstream file_;
    std::int64_t offset_ = 0;
    std::int64_t volumeBytes_ = 0;
    // Whether the open volume's end-of-archive block has been read.
    bool endSeen_ = false;
    bool lost_ = false;
    bool cut_ = false;
};

} // namespace kestro
