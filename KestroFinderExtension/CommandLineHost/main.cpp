/*
 * Passes the arguments after the program's name to runCommandLine, and turns an escaping exception
 * into a message and status 1.
 */
#include <iostream>
#include <string>
#include <vector>

#include "CommandLineHost.h"

int main(int argc, char **argv) {
    try {
        return kestro::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception &error) {
        std::cerr << "kestro-finder-extension: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "kestro-finder-extension: failed\n";
    }
    return 1;
}
