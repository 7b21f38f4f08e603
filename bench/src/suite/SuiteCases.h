#pragma once

#include <filesystem>
#include <vector>

#include "suite/BenchmarkCase.h"
#include "suite/Corpus.h"

namespace kestro::bench {

// Every case of the suite on one corpus. `engine` is the driver executable; outputs go to `workFolder`, which each
// case empties before every run.
std::vector<BenchmarkCase> suiteCases(const Corpus &corpus, const std::filesystem::path &engine,
                                      const std::filesystem::path &workFolder, int threads);

} // namespace kestro::bench
