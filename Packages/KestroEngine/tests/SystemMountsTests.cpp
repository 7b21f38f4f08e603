/*
 * Feeds file system type names to isSystemInternalType and expects true for kernel-backed ones
 * such as proc and tmpfs, and false for disk, network and FUSE types and for the near miss tmpfs2.
 */
#include <gtest/gtest.h>

#include "KestroEngine/SystemMounts.h"

namespace kestro {
namespace {

TEST(SystemMountsTests, OnlyTmpfsAndPseudoFileSystemsAreTheSystemsOwn) {
    const struct {
        const char *type;
        bool internal;
    } cases[] = {
        {"tmpfs", true}, {"proc", true},   {"sysfs", true},    {"devtmpfs", true}, {"cgroup2", true},
        {"ext4", false}, {"btrfs", false}, {"xfs", false},     {"vfat", false},    {"fuse.sshfs", false},
        {"nfs4", false}, {"zfs", false},   {"fuseblk", false}, {"", false},        {"tmpfs2", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isSystemInternalType(c.type), c.internal) << c.type;
    }
}

} // namespace
} // namespace kestro
