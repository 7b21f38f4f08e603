#pragma once

#include <concepts>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace kestro {

// An immutable string whose copies share one storage, so that a text kept by several records (an entry's name in
// a listing and in the failures of a job) costs its bytes once. It reads as the `std::string` it holds.
class SharedString {
public:
    SharedString() = default;
    SharedString(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedString(const char *text) : SharedString(std::string(text)) {}

    const std::string &str() const { return text_ ? *text_ : empty(); }
    operator const std::string &() const { return str(); }

    friend bool operator==(const SharedString &a, const SharedString &b) { return a.str() == b.str(); }
    // Any text that reads as a string view: a literal, a `std::string`.
    template <typename Text>
    requires std::convertible_to<const Text &, std::string_view>
    friend bool operator==(const SharedString &a, const Text &b) { return a.str() == std::string_view(b); }

    friend std::ostream &operator<<(std::ostream &out, const SharedString &text) { return out << text.str(); }

private:
    static const std::string &empty() {
        static const std::string none;
        return none;
    }

    std::shared_ptr<const std::string> text_;
};

} // namespace kestro
