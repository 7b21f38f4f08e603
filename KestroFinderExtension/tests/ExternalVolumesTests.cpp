/*
 * Checks which mount points of a Linux mount table count as external volumes: those below /media
 * and /run/media, and /mnt itself or what lies under it. Each case gives the parser one line and
 * compares the whole list, so a volume too many fails just as a missing one does.
 */
#include "KestroFinderExtension/ExternalVolumes.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(ExternalVolumesTest, FindsTheUsersDrivesInTheMountTable) {
    struct Case {
        const char *name;
        // The fifth field is the mount point, with a space written as \040 and a backslash as
        // \134.
        const char *line;
        std::vector<Url> volumes;
    } const cases[] = {
        {"root", "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw", {}},
        {"separate home", "40 22 8:3 / /home rw shared:24 - ext4 /dev/sda3 rw", {}},
        {"media",
         "90 22 8:17 / /media/u/STICK rw shared:50 - vfat /dev/sdb1 rw",
         {Url::fileUrl("/media/u/STICK", true)}},
        {"run media",
         "91 22 8:18 / /run/media/u/Disk rw - exfat /dev/sdb2 rw",
         {Url::fileUrl("/run/media/u/Disk", true)}},
        {"mnt itself", "92 22 8:19 / /mnt rw - ext4 /dev/sdc1 rw", {Url::fileUrl("/mnt", true)}},
        {"below mnt", "93 22 8:20 / /mnt/backup rw - ext4 /dev/sdc2 rw", {Url::fileUrl("/mnt/backup", true)}},
        {"look-alike", "94 22 8:21 / /mediadata rw - ext4 /dev/sdc3 rw", {}},
        {"escaped name",
         "95 22 8:22 / /media/u/My\\040Disk\\134x rw - vfat /dev/sdd1 rw",
         {Url::fileUrl("/media/u/My Disk\\x", true)}},
        {"cut short", "96 22 8:23 /", {}},
    };
    for (const auto &tableCase : cases) {
        SCOPED_TRACE(tableCase.name);
        EXPECT_EQ(ExternalVolumes::inMountTable(tableCase.line), tableCase.volumes);
    }
}

} // namespace
} // namespace kestro
