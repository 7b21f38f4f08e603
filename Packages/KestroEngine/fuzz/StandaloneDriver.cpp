// Runs the fuzz target once over each file named on the command line (a folder stands for the files in it), for a
// compiler without libFuzzer: it replays the seeds and any input a fuzzer found, under the build's sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void runOn(const std::filesystem::path &file) {
    std::ifstream stream(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::printf("%s\n", file.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    for (int index = 1; index < argc; ++index) {
        const std::filesystem::path named(argv[index]);
        if (std::filesystem::is_directory(named)) {
            for (const auto &item : std::filesystem::directory_iterator(named)) {
                runOn(item.path());
            }
        } else {
            runOn(named);
        }
    }
    return 0;
}
