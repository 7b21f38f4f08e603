#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestro::sevenZipOutput {

// The tool's output holds text that is not the tool's: echoed entry names ("- name", "T name", "+ name"), property
// values (paths, comments) and the archive comment, which the tool prints raw between a "{" line and a "}" line and
// which may itself hold "}" lines. Messages are read only from the rest, so that no name or comment can pose as one.

// Each line as a terminal shows it: the progress text that the tool printed and erased with backspaces before the
// line's own text is dropped. Lines inside the archive comment are left out.
std::vector<std::string_view> visibleLines(std::string_view output);

// A line that echoes a processed entry's name.
bool isEchoedName(std::string_view visibleLine);

// The tool's own words: visible lines that are neither echoed names, property lines nor lines naming the archive;
// an "ERROR: ", "WARNING: " or "Missing volume : " line without the name that it gives after " : " (or before it,
// when that name is the archive's, whose file name is `archiveFileName`); a line of a create run's warning block
// without the file name before its " : "; a line naming the archive alone without it. Joined with line feeds.
std::string messageText(std::string_view output, std::string_view archiveFileName);

// The output as the log may keep it: every visible line but progress text and blank lines, each name in it (as
// `messageText` finds them, or echoed, or a property's value other than the tool's own words) replaced by its
// `Log::fileToken`. Joined with line feeds.
std::string loggedText(std::string_view output, std::string_view archiveFileName);

} // namespace kestro::sevenZipOutput
