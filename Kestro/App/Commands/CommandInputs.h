#pragma once

#include <vector>

#include "KestroCore/ActionResult.h"
#include "KestroCore/NameEncoding.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/AppSettings.h"

namespace kestro {

// The file URLs among a command's inputs, in their order; links of other schemes are dropped.
std::vector<Url> fileUrlsOf(const std::vector<Url> &urls);
// The archives among a command's file inputs, in their order: the parts of one numbered set stand for the set once,
// through its first present part; other files stay as they are.
std::vector<Url> distinctArchives(const std::vector<Url> &files);
// The name encodings a listing tries: UTF-8, then the user's order as it stands (a repeated UTF-8 stays).
std::vector<NameEncoding> encodingCandidates(const AppSettings &settings);
// The result of a request before its command has done anything.
ActionResult emptyResult(const Uuid &requestID);

} // namespace kestro
