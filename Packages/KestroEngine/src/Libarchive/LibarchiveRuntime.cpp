/*
 * Applies the process's character locale for libarchive and reports the library's version. Setting
 * the locale and bootstrapping are separate steps: bootstrap() only checks the character set and
 * warns, so the locale has to be applied before it.
 */
#include "KestroEngine/LibarchiveRuntime.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <mutex>

#include <archive.h>

#include "KestroSupport/Log.h"

namespace kestro {

namespace {

bool characterLocaleIsUtf8() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

std::string removingAll(std::string text, std::string_view fragment) {
    // The search resumes at the cut, so a match formed across it stays: removing "ab" from "aabb"
    // leaves "ab". An empty fragment would match in place forever.
    for (auto position = text.find(fragment); position != std::string::npos; position = text.find(fragment, position))
        text.erase(position, fragment.size());
    return text;
}

} // namespace

bool LibarchiveRuntime::applyCharacterLocale() {
    return std::setlocale(LC_CTYPE, characterLocale) != nullptr;
}

void LibarchiveRuntime::bootstrap() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!characterLocaleIsUtf8()) {
            // A null locale argument only asks for the current name and changes nothing.
            const char *current = std::setlocale(LC_CTYPE, nullptr);
            Log::engine().warning(std::string("Character locale is ") + (current ? current : "unknown") +
                                  ", not UTF-8; non-ASCII entry names will be misread");
        }
        Log::engine().info("libarchive " + versionString() + " ready");
    });
}

std::string LibarchiveRuntime::versionString() {
    return removingAll(archive_version_string(), "libarchive ");
}

std::string LibarchiveRuntime::versionDetails() {
    return archive_version_details();
}

} // namespace kestro
