#pragma once

#include <string>

#include "KestroCore/DeepLink.h"

namespace kestro {

// Log texts of links: the case name, then the labelled values, paths first and only as file tokens. A password
// is never part of them, only whether one was given.
std::string verbName(const DeepLink &link);
std::string describe(const DeepLink &link);
// The error's case name, then its value in quotes; a path only as its file token.
std::string describe(const DeepLink::ParseError &error);

} // namespace kestro
