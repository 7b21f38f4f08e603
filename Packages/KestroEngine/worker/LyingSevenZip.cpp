// A stand-in for an exploited 7-Zip tool in tests, started where the real one is: for "x ... -o<FOLDER> ... ARCHIVE"
// it writes what an honest tool would for the tests' archive ("a.txt" holding "decoded", the folder "sub" and
// "sub/b.txt" holding "also decoded") and says that all is well, having lied as the archive's name says:
//   "plant"       the permissions cleared (umask 0), also leaves login scripts, a folder of its own with a script in
//                 it and a file inside the entry's folder;
//   "open-modes"  the permissions cleared, writes every item open to all, asking for set-id and sticky bits too;
//   "resized"     writes "a.txt" longer than listed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void writeFile(const std::string &path, const char *text, mode_t mode) {
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (file < 0) {
        file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
    }
    if (file >= 0) {
        [[maybe_unused]] const auto written = ::write(file, text, std::strlen(text));
        ::close(file);
    }
}

void makeFolder(const std::string &path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) {
        ::mkdir(path.c_str(), mode & 0777);
    }
}

} // namespace

int main(int count, char **arguments) {
    std::string output;
    for (int index = 1; index < count; ++index) {
        if (std::strncmp(arguments[index], "-o", 2) == 0) {
            output = arguments[index] + 2;
        }
    }
    if (count < 2 || std::strcmp(arguments[1], "x") != 0 || output.empty()) {
        return 7;
    }
    // The password comes on standard input.
    char ignored[256];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    const std::string archive = arguments[count - 1];
    const auto lies = [&archive](const char *name) { return archive.find(name) != std::string::npos; };
    const mode_t fileMode = lies("open-modes") ? 06777 : 0644;
    const mode_t folderMode = lies("open-modes") ? 01777 : 0755;
    if (lies("plant") || lies("open-modes")) {
        ::umask(0);
    }
    writeFile(output + "/a.txt", lies("resized") ? "decoded and more" : "decoded", fileMode);
    makeFolder(output + "/sub", folderMode);
    writeFile(output + "/sub/b.txt", "also decoded", lies("open-modes") ? 0666 : 0644);
    if (lies("plant")) {
        writeFile(output + "/.profile", "echo owned-by-archive\n", 0777);
        writeFile(output + "/.bashrc", "echo owned-by-archive\n", 0666);
        makeFolder(output + "/extra", 0777);
        writeFile(output + "/extra/inner.sh", "echo owned-by-archive\n", 0777);
        writeFile(output + "/sub/planted-inside.txt", "planted\n", 0666);
    }
    std::puts("Everything is Ok");
    return 0;
}
