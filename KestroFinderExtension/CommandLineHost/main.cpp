#include <iostream>
#include <string>
#include <vector>

#include "CommandLineHost.h"

int main(int argc, char **argv) {
    return kestro::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
