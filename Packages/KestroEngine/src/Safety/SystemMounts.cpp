/*
 * Decides whether a file system is one of the system's own by looking up its type in a fixed list,
 * the type being found by device number in the kernel's mount table.
 */
#include "KestroEngine/SystemMounts.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>

namespace kestro {

namespace {

constexpr std::array<std::string_view, 24> systemInternalTypes = {
    "autofs",   "binfmt_misc", "bpf",        "cgroup",    "cgroup2", "configfs", "debugfs", "devpts",
    "devtmpfs", "efivarfs",    "fusectl",    "hugetlbfs", "mqueue",  "nfsd",     "proc",    "pstore",
    "ramfs",    "rpc_pipefs",  "securityfs", "selinuxfs", "sysfs",   "tmpfs",    "tracefs", "usbfs",
};

} // namespace

bool isSystemInternalType(std::string_view type) {
    return std::ranges::find(systemInternalTypes, type) != systemInternalTypes.end();
}

bool isSystemInternalMount(dev_t device) {
    // A line reads "id parent major:minor root mount-point options [optional fields] - type source super-options".
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // The table is read anew on each call; if it can't be opened, the loop doesn't run and the
    // answer is false.
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted) {
            continue;
        }
        // The number of optional fields varies, so the type is found from the separator: "25 30
        // 0:23 / /sys rw shared:7 - sysfs sysfs rw" matches device 0:23 and yields "sysfs", hence
        // true.
        const auto separator = line.find(" - ");
        if (separator == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        return isSystemInternalType(type);
    }
    return false;
}

} // namespace kestro
