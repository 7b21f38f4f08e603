#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace kestro::testing {

// A shell command that writes a pax tar of one sparse file `big` declaring `declared` bytes (a Python expression),
// with five bytes of data in the middle, to `../<archive>`.
inline std::string paxSparse(const std::string &archive, const std::string &declared) {
    return "python3 - <<'EOF'\n"
           "import io, tarfile\n"
           "size = " +
           declared +
           "\n"
           "body = ('1\\n%d\\n5\\n' % (size // 2)).encode().ljust(512, b'\\0') + b'hello'\n"
           "info = tarfile.TarInfo('GNUSparseFile.0/big')\n"
           "info.size = len(body)\n"
           "info.pax_headers = {'GNU.sparse.major': '1', 'GNU.sparse.minor': '0', 'GNU.sparse.name': 'big',\n"
           "                    'GNU.sparse.realsize': str(size)}\n"
           "with tarfile.open('../" +
           archive +
           "', 'w', format=tarfile.PAX_FORMAT) as tar:\n"
           "    tar.addfile(info, io.BytesIO(body))\n"
           "EOF\n";
}

// The room that the regular files below `folder` take on disk.
inline std::int64_t allocatedBelow(const std::filesystem::path &folder) {
    std::int64_t allocated = 0;
    if (!std::filesystem::exists(folder)) {
        return allocated;
    }
    for (const auto &item : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (item.is_regular_file() && ::stat(item.path().c_str(), &status) == 0) {
            allocated += static_cast<std::int64_t>(status.st_blocks) * 512;
        }
    }
    return allocated;
}

} // namespace kestro::testing
