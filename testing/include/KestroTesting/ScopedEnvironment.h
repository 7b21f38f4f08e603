#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace kestro::testing {

// Sets variables for one test and puts the previous values back: a test reads no variable of the machine it runs
// on that it did not set.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string> &values) {
        for (const auto &[name, value] : values) {
            const char *previous = std::getenv(name.c_str());
            previous_.emplace(name, previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto &[name, value] : previous_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::map<std::string, std::optional<std::string>> previous_;
};

} // namespace kestro::testing
