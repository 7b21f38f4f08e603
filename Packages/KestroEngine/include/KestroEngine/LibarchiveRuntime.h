#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestro {

// Process-wide preparation of libarchive and the version of the linked library.
struct LibarchiveRuntime {
    LibarchiveRuntime() = delete;

    // The character-type locale under which libarchive converts entry names. "C.UTF-8" is the one UTF-8 locale
    // that every glibc system has; a locale named plain "UTF-8" does not exist and would leave "C" in force.
    static constexpr const char *characterLocale = "C.UTF-8";

    // Sets LC_CTYPE to `characterLocale`. setlocale is not thread-safe, so each program's main calls this before
    // it starts any thread. Returns false when the locale could not be set.
    static bool applyCharacterLocale();

    // Runs the one-time preparation: checks that the character locale is UTF-8 (logging a warning when it is
    // not) and logs the library version. Every read or write handle calls it before it is created; concurrent
    // first callers wait for the one that runs it.
    static void bootstrap();

    // The linked library's version without the "libarchive " prefix.
    static std::string versionString();
    // The linked library's version followed by those of its compression libraries.
    static std::string versionDetails();

    // The read filters that every read handle enables, in the order it enables them.
    static constexpr std::array<std::string_view, 10> supportedReadFilterNames() {
        return {"none", "gzip", "bzip2", "xz", "lzma", "lzip", "zstd", "compress", "uu", "rpm"};
    }
};

} // namespace kestro
