#pragma once

namespace kestro::testing {

// Where this checkout and its shared fixtures are. Each test program gets these from one source that the build
// generates for it, so that no other test source carries a path of the checkout and a compiler cache shared by
// several checkouts of the same commit hits.
const char *sourceDir();
const char *fixturesDir();

} // namespace kestro::testing
