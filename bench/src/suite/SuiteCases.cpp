/*
 * Builds the benchmark cases as data: command lines for the engine and the tools it is compared
 * with, a step that prepares each run and, except for the two floor cases, a target. Nothing is
 * timed here; the only disk access before returning is the listing of the parts folder, so the
 * corpus must already exist. The preparation step has to run before each command, because it
 * creates the folder that the commands write to. All cases share that one output folder, so two
 * runs must not overlap.
 */
#include "suite/SuiteCases.h"

#include <fstream>
#include <utility>

#include <fmt/format.h>

namespace kestro::bench {

namespace {

namespace fs = std::filesystem;

// Builds contenders that share a working folder and an output file for their standard output.
class ContenderFactory {
public:
    // The output file given here is the default for every contender; peerWritingTo replaces it for
    // a single one.
    ContenderFactory(fs::path engine, fs::path workingDirectory, fs::path standardOutput)
        : engine_(std::move(engine)), workingDirectory_(std::move(workingDirectory)),
          standardOutput_(std::move(standardOutput)) {}

    Contender engine(std::vector<std::string> arguments) const {
        // The executable goes in front because the first element of a command line is the program
        // to start; callers pass only what follows it. Peers pass their program name themselves.
        arguments.insert(arguments.begin(), engine_.string());
        return {"kestro", command(std::move(arguments)), true};
    }
    Contender peer(std::string name, std::vector<std::string> arguments) const {
        return {std::move(name), command(std::move(arguments)), false};
    }
    // A peer whose standard output is the result file, as in "cat parts > file".
    Contender peerWritingTo(std::string name, std::vector<std::string> arguments, fs::path output) const {
        auto contender = peer(std::move(name), std::move(arguments));
        // Only this contender's copy of the command changes. The file lies in the output folder in
        // both uses, so the preparation step must have created that folder first.
        contender.command.standardOutput = std::move(output);
        return contender;
    }

private:
    CommandLine command(std::vector<std::string> arguments) const {
        // Error output goes to one stderr.txt for all contenders. It sits beside the output
        // folder, not in it, so emptying that folder between runs leaves it alone.
        return {std::move(arguments), workingDirectory_, standardOutput_, workingDirectory_ / "stderr.txt"};
    }

    fs::path engine_;
    fs::path workingDirectory_;
    fs::path standardOutput_;
};

void readWhole(const fs::path &file) {
    std::ifstream stream(file, std::ios::binary);
    std::vector<char> block(256 * 1024);
    // The loop tests the bytes received, not the stream state, because the last block is usually
    // short and sets the end flag while still carrying data. A 600 KiB file gives 256, 256, 88 and
    // then 0 KiB. A file that cannot be opened gives 0 at once and is passed over without an
    // error.
    do {
        stream.read(block.data(), static_cast<std::streamsize>(block.size()));
    } while (stream.gcount() > 0);
}

// Reads every file of `inputs` (files, or folders read whole), so that each run finds its input in the page cache
// whatever the machine dropped from it since the last.
void readIntoCache(const std::vector<fs::path> &inputs) {
    for (const auto &input : inputs) {
        if (!fs::is_directory(input)) {
            readWhole(input);
            continue;
        }
        for (const auto &item : fs::recursive_directory_iterator(input)) {
            // The iterator also yields the subfolders themselves, which have no content to read.
            if (item.is_regular_file()) {
                readWhole(item.path());
            }
        }
    }
}

// Directory iteration has no defined order, yet cat must receive the parts in sequence and the
// engine's join starts from the first. Sorting as text gives the right sequence only while the
// numbers have equal width: "002" comes before "010", but "10" would come before "2".
std::vector<std::string> sortedParts(const fs::path &folder) {
    std::vector<std::string> parts;
    for (const auto &item : fs::directory_iterator(folder)) {
        parts.push_back(item.path().string());
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

} // namespace

std::vector<BenchmarkCase> suiteCases(const Corpus &corpus, const fs::path &engine, const fs::path &workFolder,
                                      int threads) {
    // A subfolder of its own lets the preparation step delete everything in it without touching
    // the captured output files next to it.
    const fs::path out = workFolder / "out";
    const ContenderFactory make(engine, workFolder, workFolder / "stdout.txt");
    // Every run starts from an empty output folder, with its inputs read.
    const auto startFrom = [out](std::vector<fs::path> inputs) {
        // The returned step owns copies of the folder and the inputs, since it is called after
        // this function and its locals are gone.
        return [out, inputs = std::move(inputs)] {
            // Leftovers would change the work measured: "7zz a" and "zip" update an archive that
            // already exists, and unzip asks before it overwrites a file. The inputs are read
            // last, so that deleting the old output comes before the cache is filled.
            fs::remove_all(out);
            fs::create_directories(out);
            readIntoCache(inputs);
        };
    };
    const std::string outText = out.string();
    const std::string mmt = fmt::format("-mmt={}", threads);
    const std::string threadCount = std::to_string(threads);
    // One memory ceiling for every extraction, whatever the archive format.
    const std::int64_t extractionPeakLimit = 128 * mebibyte;

    // The engine and bsdtar take part in every extraction; `others` adds the tools that suit the
    // format. The lambda captures by reference, which holds because it is only called inside this
    // function.
    const auto extractCase = [&](std::string name, const fs::path &archive, std::vector<Contender> others,
                                 Target target) {
        std::vector<Contender> contenders{
            make.engine({"extract", archive.string(), outText}),
            make.peer("bsdtar", {"bsdtar", "-xf", archive.string(), "-C", outText}),
        };
        contenders.insert(contenders.end(), others.begin(), others.end());
        // Overwrites whatever peak the caller passed, so the empty third field in the extraction
        // targets below still ends up as 128 MiB.
        target.maxPeakBytes = extractionPeakLimit;
        return BenchmarkCase{std::move(name), std::move(contenders), startFrom({archive}), target};
    };

    // The program name and the sorted parts form one command, "cat part1 part2 ...", whose
    // standard output becomes the joined file.
    std::vector<std::string> catParts{"cat"};
    const auto parts = sortedParts(corpus.partsFolder);
    catParts.insert(catParts.end(), parts.begin(), parts.end());
    const std::string treeText = corpus.tree.string();

    std::vector<BenchmarkCase> cases;
    // This target names bsdtar, so 7zz is measured for the table but does not decide the outcome.
    // The limits are 1.2 times bsdtar's median and a 200 MiB peak.
    cases.push_back({"list zip of tiny entries",
                     {make.engine({"list", corpus.tinyZip.string()}),
                      make.peer("bsdtar", {"bsdtar", "-tf", corpus.tinyZip.string()}),
                      make.peer("7zz", {"7zz", "l", corpus.tinyZip.string()})},
                     startFrom({corpus.tinyZip}),
                     Target{"bsdtar", 1.2, 200 * mebibyte}});
    // The 7zz switch -o takes its folder without a space, hence the joined string. A ratio of 0.8
    // asks the engine to be faster than bsdtar: at 10 s for bsdtar it may take 8 s.
    cases.push_back(extractCase("extract zip", corpus.treeZip,
                                {make.peer("7zz", {"7zz", "x", "-bd", "-y", "-o" + outText, corpus.treeZip.string()}),
                                 make.peer("unzip", {"unzip", "-q", corpus.treeZip.string(), "-d", outText})},
                                Target{"bsdtar", 0.8, std::nullopt}));
    // With no peer named, the engine is held to the fastest peer that succeeded, here bsdtar or
    // 7zz.
    cases.push_back(extractCase("extract 7z", corpus.tree7z,
                                {make.peer("7zz", {"7zz", "x", "-bd", "-y", "-o" + outText, corpus.tree7z.string()})},
                                Target{std::nullopt, 1.05, std::nullopt}));
    cases.push_back(extractCase("extract tar.zst", corpus.treeTarZst,
                                {make.peer("tar", {"tar", "--zstd", "-xf", corpus.treeTarZst.string(), "-C", outText})},
                                Target{std::nullopt, 1.05, std::nullopt}));
    for (const auto &archive : {corpus.treeZip, corpus.tree7z}) {
        // The case name comes from the extension without its dot, so ".7z" gives "test 7z".
        cases.push_back(
            {"test " + archive.extension().string().substr(1),
             {make.engine({"test", archive.string()}), make.peer("7zz", {"7zz", "t", "-bd", archive.string()})},
             startFrom({archive}),
             Target{"7zz", 1.05, std::nullopt}});
    }
    // bsdtar has no test of its own: its listing of a tar stream decompresses the whole stream, as a test does.
    for (const auto &[name, archive] :
         {std::pair{"test tar.gz", corpus.treeTarGz}, std::pair{"test tar.zst", corpus.treeTarZst}}) {
        cases.push_back(
            {name,
             {make.engine({"test", archive.string()}), make.peer("bsdtar -tf", {"bsdtar", "-tf", archive.string()}),
              make.peer("7zz", {"7zz", "t", "-bd", archive.string()})},
             startFrom({archive}),
             Target{std::nullopt, 1.1, std::nullopt}});
    }
    // The normal level is matched by -mx=5, and the engine and 7zz get the same thread count so
    // that their times compare. The zip and bsdtar commands run with their defaults and serve as
    // context only, as the target names 7zz.
    cases.push_back({"create zip normal",
                     {make.engine({"create", outText + "/tree.zip", treeText, "--format", "zip", "--level", "normal",
                                   "--threads", threadCount}),
                      make.peer("7zz", {"7zz", "a", "-bd", "-tzip", "-mx=5", mmt, outText + "/tree.zip", treeText}),
                      make.peer("zip", {"zip", "-r", "-q", outText + "/tree.zip", treeText}),
                      make.peer("bsdtar", {"bsdtar", "--format", "zip", "-cf", outText + "/tree.zip", treeText})},
                     startFrom({corpus.tree}),
                     Target{"7zz", 1.05, std::nullopt}});
    // The source tree is the input that gets cached here, while the archive is written from
    // nothing in the emptied output folder.
    cases.push_back({"create 7z normal",
                     {make.engine({"create", outText + "/tree.7z", treeText, "--format", "7z", "--level", "normal",
                                   "--threads", threadCount}),
                      make.peer("7zz", {"7zz", "a", "-bd", "-t7z", "-mx=5", mmt, outText + "/tree.7z", treeText})},
                     startFrom({corpus.tree}),
                     Target{"7zz", 1.05, std::nullopt}});
    // Both tools cut at the same volume size. The split options number its pieces from 1 with
    // three digits: big.bin.001, big.bin.002 and so on.
    cases.push_back({"split big file",
                     {make.engine({"split", corpus.bigFile.string(), std::to_string(corpus.volumeBytes), outText}),
                      make.peer("split", {"split", "-b", std::to_string(corpus.volumeBytes), "-a", "3",
                                          "--numeric-suffixes=1", corpus.bigFile.string(), outText + "/big.bin."})},
                     startFrom({corpus.bigFile}),
                     Target{"split", 1.1, std::nullopt}});
    // The engine is given only the first part, while cat needs the full list. The check for an
    // empty list is there because front() on an empty vector is undefined.
    cases.push_back({"join parts",
                     {make.engine({"join", parts.empty() ? std::string() : parts.front(), outText}),
                      make.peerWritingTo("cat", catParts, out / "big.bin")},
                     startFrom({corpus.partsFolder}),
                     Target{"cat", 1.1, std::nullopt}});
    // The floor cases have no engine contender and so no target; they show what plain copying of
    // the same data costs on this machine.
    cases.push_back({"floor: copy tree",
                     {make.peer("cp -r", {"cp", "-r", treeText, outText})},
                     startFrom({corpus.tree}),
                     std::nullopt});
    cases.push_back({"floor: copy big file",
                     {make.peerWritingTo("cat", {"cat", corpus.bigFile.string()}, out / "big.bin")},
                     startFrom({corpus.bigFile}),
                     std::nullopt});
    return cases;
}

} // namespace kestro::bench
