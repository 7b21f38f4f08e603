#pragma once

#include <filesystem>

#include "KestroFinderExtension/ProgramLauncher.h"

namespace kestro {

// Starts the program's executable with the link as its one argument, in a session of its own so that it outlives
// the file manager, with the caller's environment (an activation token included) and its standard streams on
// /dev/null. Returns without waiting for the program. Its single-instance forwarding hands the link to a running copy.
class ProcessProgramLauncher final : public ProgramLauncher {
public:
    explicit ProcessProgramLauncher(std::filesystem::path program);

    // ENOENT when the program is not an executable file; otherwise the error of forking.
    std::error_code open(const Url &link) override;

private:
    std::filesystem::path program_;
};

} // namespace kestro
