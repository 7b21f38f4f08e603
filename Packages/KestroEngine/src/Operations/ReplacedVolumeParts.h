#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "KestroSupport/Url.h"

namespace kestro {

// The parts of an older volume set that a new set is about to replace. Only the old set's own parts count:
// "<base>.<n>" numbered from 1 without a gap and written with the new parts' digit width ("db.sql.001",
// "db.sql.002", ...). Other numbered names beside them ("db.sql.2024", "Archive.zip.7") belong to someone else.
class ReplacedVolumeParts {
public:
    // Looked up before the commit. `firstPartName` is the new set's first part; a name that is not a first part
    // ("<base>." followed by digits with the value 1) finds nothing.
    static ReplacedVolumeParts find(const Url &folder, const std::string &firstPartName);

    // The parts among `names` of the set whose first part is `firstPartName`, numbered from 1 without a gap; none when
    // the name is not a first part.
    static std::vector<std::string> partsAmong(const std::string &firstPartName, const std::vector<std::string> &names);

    // The old parts that a new set named `newNames` leaves over, which go with the old set as it is replaced; a
    // part that is no longer a regular file is left alone.
    std::vector<std::filesystem::path> leftovers(const std::vector<std::string> &newNames) const;

private:
    std::string folder_;
    std::vector<std::string> names_;
};

} // namespace kestro
