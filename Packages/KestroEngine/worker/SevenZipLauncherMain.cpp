// kestro-7zz-launcher: confines itself as the archive worker is confined, then becomes the 7-Zip tool, which so
// decodes an archive from outside with no more rights than the worker has.
//
//   kestro-7zz-launcher [--read PATH]... [--write FOLDER] -- TOOL [ARGUMENT]...
//
// The tool may read the named files only (the archive's volumes, its list files) and write in the one folder, and may
// start no program, not even itself; its standard streams are the launcher's, so a password still arrives on
// standard input. Where the files cannot be
// confined, it ends with `confinementRefusedStatus` and the reason as its last line on standard error.
#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroSupport/UniqueFd.h"
#include "Worker/Confinement.h"
#include "Worker/SingleStart.h"
#include "Worker/WorkerWire.h"

extern char **environ;

namespace {

using kestro::UniqueFd;
using kestro::worker::Confinement;
using kestro::worker::SystemCallFilter;

constexpr int usageStatus = 64;
constexpr int startFailedStatus = 126;

struct Request {
    std::vector<std::filesystem::path> readable;
    std::optional<std::filesystem::path> writable;
    std::vector<char *> tool; // the tool's path and arguments, ending in a null pointer
};

std::optional<Request> parse(int count, char **arguments) {
    Request request;
    int index = 1;
    for (; index < count; ++index) {
        const std::string_view option(arguments[index]);
        if (option == "--") {
            ++index;
            break;
        }
        if (index + 1 >= count) {
            return std::nullopt;
        }
        if (option == "--read") {
            request.readable.emplace_back(arguments[++index]);
        } else if (option == "--write" && !request.writable) {
            request.writable.emplace(arguments[++index]);
        } else {
            return std::nullopt;
        }
    }
    if (index >= count) {
        return std::nullopt;
    }
    request.tool.assign(arguments + index, arguments + count);
    request.tool.push_back(nullptr);
    return request;
}

// The loader that the kernel starts the tool with, named in its program headers; none for a static program.
std::optional<std::filesystem::path> loaderOf(int tool) {
    Elf64_Ehdr header{};
    if (::pread(tool, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr)) {
        return std::nullopt;
    }
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment{};
        const auto offset = static_cast<off_t>(header.e_phoff + index * sizeof segment);
        if (::pread(tool, &segment, sizeof segment, offset) != static_cast<ssize_t>(sizeof segment)) {
            return std::nullopt;
        }
        if (segment.p_type != PT_INTERP || segment.p_filesz < 2 || segment.p_filesz > PATH_MAX) {
            continue;
        }
        std::string path(segment.p_filesz, '\0');
        if (::pread(tool, path.data(), path.size(), static_cast<off_t>(segment.p_offset)) !=
            static_cast<ssize_t>(path.size())) {
            return std::nullopt;
        }
        path.resize(std::strlen(path.c_str()));
        return std::filesystem::path(path);
    }
    return std::nullopt;
}

void say(const std::string &line) {
    std::fputs((line + "\n").c_str(), stderr);
}

} // namespace

int main(int count, char **arguments) {
    kestro::LibarchiveRuntime::applyCharacterLocale();
    auto request = parse(count, arguments);
    if (!request) {
        say("usage: kestro-7zz-launcher [--read PATH]... [--write FOLDER] -- TOOL [ARGUMENT]...");
        return usageStatus;
    }
    // A decoder's crash must not leave its memory, the password among it, on disk; the limit outlasts the start.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    const std::filesystem::path toolPath(request->tool.front());
    const UniqueFd tool(::open(toolPath.c_str(), O_RDONLY | O_CLOEXEC));
    std::error_code error;
    const auto toolFile = std::filesystem::canonical(toolPath, error);
    if (!tool.isOpen() || error) {
        say("kestro-7zz-launcher: cannot open " + toolPath.string());
        return startFailedStatus;
    }
    Confinement::Files files{.helper = "the 7-Zip tool",
                             .readable = request->readable,
                             .stagingFolder = request->writable,
                             .executable = {toolFile}};
    if (const auto loader = loaderOf(tool.get())) {
        files.executable.push_back(*loader);
    }
    const auto workingFolder = std::filesystem::current_path(error);
    try {
        Confinement::restrictFiles(files);
    } catch (const std::system_error &refusal) {
        say(std::string("7-Zip tool confinement refused: ") + refusal.what());
        return kestro::worker::confinementRefusedStatus;
    }
    // A private root starts at its top; the working folder is there too where the tool may reach it.
    if (workingFolder.empty() || ::chdir(workingFolder.c_str()) != 0) {
        ::chdir("/");
    }
    try {
        kestro::worker::SingleStart::hold();
        Confinement::filterSystemCalls(request->writable ? SystemCallFilter::Writes::stagingFiles
                                                         : SystemCallFilter::Writes::nothing,
                                       SystemCallFilter::Replacement{tool.get()});
    } catch (const std::system_error &refusal) {
        say(std::string("7-Zip tool confinement refused: ") + refusal.what());
        return kestro::worker::confinementRefusedStatus;
    }
    ::execveat(tool.get(), "", request->tool.data(), environ, AT_EMPTY_PATH);
    say("kestro-7zz-launcher: cannot start " + toolPath.string() + ": " + std::strerror(errno));
    return startFailedStatus;
}
