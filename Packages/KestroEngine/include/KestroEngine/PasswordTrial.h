#pragma once

#include <string>

#include "KestroEngine/ListResult.h"
#include "KestroEngine/SevenZipDriver.h"

namespace kestro {

// Judges a password on an archive's data. A listing proves a password only when the names themselves are
// encrypted: plain names list with any password at all. So the smallest encrypted file is decoded and checked by the
// backend that would extract it (libarchive in its confined worker, or the 7zz tool), which costs little and cannot
// be passed by chance as a header's check value can. Blocking, on the job's thread.
struct PasswordTrial {
    PasswordTrial() = delete;

    // Returns when `password` decodes the data; throws the decoding's `ArchiveError` otherwise (a wrong password, a
    // damaged file, a missing tool). A listing without encrypted entries has nothing more to judge.
    static void run(const ListResult &listing, const std::string &password, SevenZipDriver &sevenZip);
};

} // namespace kestro
