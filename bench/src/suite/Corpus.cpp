/*
 * Builds the benchmark's input files in a scratch folder and reuses them on later runs. `prepare`
 * works out the paths, returns at once if the corpus is complete, and otherwise waits for a forked
 * child that runs `generate`. One seeded random stream feeds the tree, the tiny files and the big
 * file in turn, so an added or removed draw changes the content that follows it. External tools
 * then make the archives and parts from those files, and the completion mark comes last.
 */
#include "Corpus.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "suite/MeasuredRun.h"

namespace kestro::bench {

namespace {

namespace fs = std::filesystem;

constexpr const char *completionMarkName = "complete";

// Deterministic file contents: English-like text over a skewed vocabulary, or incompressible bytes.
class ContentSource {
public:
    explicit ContentSource(std::uint64_t seed) : random_(seed) {
        static constexpr std::string_view syllables[] = {"ka", "lo",  "mi",  "ne", "ru", "sa", "ti", "vo", "de",
                                                         "pa", "gre", "sto", "an", "el", "or", "un", "bi", "qua"};
        // The vocabulary draws from the same generator as the contents, so changing its size or
        // word lengths changes the files too.
        for (int index = 0; index < 2000; ++index) {
            std::string word;
            const auto length = 1 + random_() % 4;
            for (std::uint64_t part = 0; part < length; ++part) {
                word += syllables[random_() % std::size(syllables)];
            }
            vocabulary_.push_back(std::move(word));
        }
    }

    std::uint64_t next() { return random_(); }
    // Both ends are included, and `high` must not be below `low`. For 8 and 64 the remainder is
    // taken by 57, giving 0 to 56 and so 8 to 64.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(random_() % static_cast<std::uint64_t>(high - low + 1));
    }

    std::string text(std::int64_t bytes) {
        std::string out;
        // The loop may overshoot by one word and its separator. The longest word is four syllables
        // of three letters, so 32 spare bytes avoid a reallocation.
        out.reserve(static_cast<std::size_t>(bytes) + 32);
        int wordsOnLine = 0;
        while (static_cast<std::int64_t>(out.size()) < bytes) {
            // Cubing a uniform number favours the first words, as in natural text.
            const double uniform = static_cast<double>(random_() >> 11) * 0x1.0p-53;
            // The shift leaves 53 bits, so the number stays below 1 and the index below 2000. A
            // draw of 0.5 cubes to 0.125 and picks word 250, so about half of the words come from
            // the first 250.
            out += vocabulary_[static_cast<std::size_t>(uniform * uniform * uniform * 2000)];
            out += ++wordsOnLine == 12 ? '\n' : ' ';
            wordsOnLine %= 12;
        }
        out.resize(static_cast<std::size_t>(bytes));
        return out;
    }

    std::string noise(std::int64_t bytes) {
        // Rounds up to whole 8-byte draws so that the copy stays inside the string, then trims: 10
        // bytes are filled as 16 and cut back to 10.
        std::string out(static_cast<std::size_t>((bytes + 7) / 8 * 8), '\0');
        for (std::size_t offset = 0; offset < out.size(); offset += 8) {
            const std::uint64_t value = random_();
            std::memcpy(out.data() + offset, &value, 8);
        }
        out.resize(static_cast<std::size_t>(bytes));
        return out;
    }

private:
    std::mt19937_64 random_;
    std::vector<std::string> vocabulary_;
};

void writeFile(const fs::path &path, const std::string &contents) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Fifty files to a folder, twenty folders to a group, so that the tree has depth as well as breadth.
fs::path spreadPath(const fs::path &root, std::int64_t index, std::string_view extension) {
    // File 1234 is in folder 24 overall, which becomes group-01/folder-04/file-01234.
    const auto folder = index / 50;
    return root / fmt::format("group-{:02}", folder / 20) / fmt::format("folder-{:02}", folder % 20) /
           fmt::format("file-{:05}{}", index, extension);
}

std::int64_t scaled(double count, double scale) {
    return std::max<std::int64_t>(1, std::llround(count * scale));
}

void makeTree(const fs::path &tree, double scale, ContentSource &content) {
    // The index runs on through the three loops, so file numbers stay unique across extensions. At
    // scale 1 the text files take 0 to 8999, the .cfg files 9000 to 13999 and the .jpg files 14000
    // to 14995.
    std::int64_t index = 0;
    for (std::int64_t n = scaled(9000, scale); n > 0; --n, ++index) {
        writeFile(spreadPath(tree, index, ".txt"), content.text(content.between(512, 12 * 1024)));
    }
    for (std::int64_t n = scaled(5000, scale); n > 0; --n, ++index) {
        writeFile(spreadPath(tree, index, ".cfg"), content.text(content.between(0, 1024)));
    }
    for (std::int64_t n = scaled(996, scale); n > 0; --n, ++index) {
        writeFile(spreadPath(tree, index, ".jpg"), content.noise(content.between(16 * 1024, 184 * 1024)));
    }
    const auto largeBytes = scaled(36.0 * mebibyte, scale);
    writeFile(tree / "large" / "log-a.txt", content.text(largeBytes));
    writeFile(tree / "large" / "log-b.txt", content.text(largeBytes));
    writeFile(tree / "large" / "video.mp4", content.noise(largeBytes));
    writeFile(tree / "large" / "disk.img", content.text(largeBytes / 2) + content.noise(largeBytes / 2));
}

void makeTinyFiles(const fs::path &folder, double scale, ContentSource &content) {
    const auto count = scaled(100'000, scale);
    for (std::int64_t index = 0; index < count; ++index) {
        // A thousand files go to each folder: number 1234 becomes batch-001/note-001234.txt.
        writeFile(folder / fmt::format("batch-{:03}", index / 1000) / fmt::format("note-{:06}.txt", index),
                  content.text(content.between(8, 64)));
    }
}

// Writes one mebibyte at a time, so memory use does not grow with the file; the last block holds
// just the remainder. The parent folder must exist already.
void makeBigFile(const fs::path &path, std::int64_t bytes, ContentSource &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::int64_t written = 0; written < bytes; written += mebibyte) {
        const auto block = content.noise(std::min(mebibyte, bytes - written));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void runTool(const std::vector<std::string> &arguments, const fs::path &workingDirectory) {
    // Each tool overwrites the log of the one before. A failure throws before `generate` removes
    // the log, so the file named in the message is still there to read.
    const auto log = workingDirectory / "corpus-tool.log";
    const auto result = runMeasured({arguments, workingDirectory, log, log});
    if (!result.succeeded()) {
        throw std::runtime_error(fmt::format("{} failed with status {} (see {})", fmt::join(arguments, " "),
                                             result.exitStatus, log.string()));
    }
}

} // namespace

Corpus Corpus::prepare(const fs::path &scratch, double scale, std::uint64_t seed, int threads) {
    Corpus corpus;
    // Scale and seed are part of the folder name, so each pair has its own corpus. The thread
    // count is not, so changing it alone reuses the existing archives.
    corpus.root = scratch / fmt::format("corpus-scale{}-seed{}", scale, seed);
    corpus.tree = corpus.root / "tree";
    corpus.treeZip = corpus.root / "tree.zip";
    corpus.tree7z = corpus.root / "tree.7z";
    corpus.treeTarGz = corpus.root / "tree.tar.gz";
    corpus.treeTarZst = corpus.root / "tree.tar.zst";
    corpus.tinyZip = corpus.root / "tiny.zip";
    corpus.bigFile = corpus.root / "big.bin";
    corpus.partsFolder = corpus.root / "parts";
    const auto bigBytes = scaled(1024.0 * mebibyte, scale);
    // Kept at 1 or more because `split` refuses a part size of zero.
    corpus.volumeBytes = std::max<std::int64_t>(1, bigBytes / 10);

    if (corpus.isComplete()) {
        return corpus;
    }
    std::cerr << "Generating the corpus in " << corpus.root << " ...\n";
    std::cerr.flush();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot start the corpus generator");
    }
    // The child must not return into the caller's code, so an exception becomes status 1. `_Exit`
    // also skips the exit handlers and the stream buffers copied from the parent, which the parent
    // will flush itself.
    if (child == 0) {
        try {
            corpus.generate(scale, seed, threads);
            std::_Exit(0);
        } catch (const std::exception &error) {
            std::cerr << error.what() << '\n';
            std::_Exit(1);
        }
    }
    int status = 0;
    // A signal can interrupt the wait while the child is still running, so it is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("generating the corpus failed");
    }
    return corpus;
}

// Looks only at whether the paths exist, not at their contents. One missing input is enough to
// have the whole corpus made again.
bool Corpus::isComplete() const {
    // A corpus made by an older suite may lack an input that a newer one adds.
    return fs::exists(root / completionMarkName) && fs::exists(tree) && fs::exists(treeZip) && fs::exists(tree7z) &&
           fs::exists(treeTarGz) && fs::exists(treeTarZst) && fs::exists(tinyZip) && fs::exists(bigFile) &&
           fs::exists(partsFolder);
}

void Corpus::generate(double scale, std::uint64_t seed, int threads) const {
    // Clears what an interrupted run left behind; `7zz a` would otherwise update an old archive
    // instead of starting a new one.
    fs::remove_all(root);
    // This creates the root as well, which the big file and the tools' working folder need.
    fs::create_directories(partsFolder);

    ContentSource content(seed);
    makeTree(tree, scale, content);
    const auto tiny = root / "tiny";
    makeTinyFiles(tiny, scale, content);
    makeBigFile(bigFile, scaled(1024.0 * mebibyte, scale), content);

    const auto mmt = fmt::format("-mmt={}", threads);
    runTool({"7zz", "a", "-bd", "-tzip", "-mx=5", mmt, "tree.zip", "tree"}, root);
    runTool({"7zz", "a", "-bd", "-t7z", "-mx=5", mmt, "tree.7z", "tree"}, root);
    runTool({"bsdtar", "--gzip", "-cf", "tree.tar.gz", "tree"}, root);
    runTool({"bsdtar", "--zstd", "-cf", "tree.tar.zst", "tree"}, root);
    runTool({"7zz", "a", "-bd", "-tzip", "-mx=5", mmt, "tiny.zip", "tiny"}, root);
    // The loose tiny files serve only as the source of tiny.zip.
    fs::remove_all(tiny);
    // Suffixes have three digits and count from 1, so the first part is big.bin.001.
    runTool(
        {"split", "-b", std::to_string(volumeBytes), "-a", "3", "--numeric-suffixes=1", "big.bin", "parts/big.bin."},
        root);
    fs::remove(root / "corpus-tool.log");
    // Must stay the last step: a run that stops earlier leaves no mark, and the next `prepare`
    // starts over.
    writeFile(root / completionMarkName, "");
}

} // namespace kestro::bench
