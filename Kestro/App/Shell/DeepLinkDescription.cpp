/*
 * Builds one-line log texts for links and for the errors of parsing them. describe visits a link's
 * payload for its values and puts the result of verbName in front, as in test(path: ...). Both
 * visits list the payload cases without a catch-all, so a case added to DeepLink does not compile
 * until it has a text here.
 */
#include "App/Shell/DeepLinkDescription.h"

#include <variant>

#include "KestroSupport/Json.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

std::string tokens(const std::vector<Url> &paths) {
    std::string text = "[";
    for (const auto &path : paths) {
        // text starts as "[", so a size above 1 means that a token is already there and a comma is
        // due. An empty list gives "[]".
        text += (text.size() > 1 ? ", " : "") + Log::fileToken(path);
    }
    return text + "]";
}

// Joins the lambdas into one callable, from which std::visit picks by overload the one that takes
// the payload's current alternative.
template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };

} // namespace

// std::visit needs one return type from all cases: each lambda returns a const char *, which
// becomes the string on return.
std::string verbName(const DeepLink &link) {
    return std::visit(Overloaded{
                          [](const DeepLink::Open &) { return "open"; },
                          [](const DeepLink::Extract &) { return "extract"; },
                          [](const DeepLink::Compress &) { return "compress"; },
                          [](const DeepLink::Test &) { return "test"; },
                          [](const DeepLink::Split &) { return "split"; },
                          [](const DeepLink::Join &) { return "join"; },
                          [](const DeepLink::Request &) { return "request"; },
                      },
                      link.payload);
}

std::string describe(const DeepLink &link) {
    const auto values = std::visit(
        Overloaded{
            [](const DeepLink::Open &open) { return "paths: " + tokens(open.paths); },
            [](const DeepLink::Extract &extract) {
                // Without a password the last part is left out altogether, not written as
                // "password: no".
                return "paths: " + tokens(extract.paths) + ", mode: " + std::string(rawValue(extract.mode)) +
                       (extract.password ? ", password: yes" : "");
            },
            [](const DeepLink::Compress &compress) {
                return "paths: " + tokens(compress.paths) + ", format: " + std::string(rawValue(compress.format));
            },
            [](const DeepLink::Test &test) { return "path: " + Log::fileToken(test.path); },
            [](const DeepLink::Split &split) { return "path: " + Log::fileToken(split.path); },
            [](const DeepLink::Join &join) { return "path: " + Log::fileToken(join.path); },
            [](const DeepLink::Request &request) { return "id: " + request.id.text(); },
        },
        link.payload);
    return verbName(link) + "(" + values + ")";
}

std::string describe(const DeepLink::ParseError &error) {
    using Kind = DeepLink::ParseError::Kind;
    // There is no default label, so the compiler can warn of a Kind without a text; the return
    // after the switch catches values outside the named ones.
    switch (error.kind()) {
    case Kind::unknownVerb:
        return "unknownVerb(\"" + error.detail() + "\")";
    case Kind::relativePath:
        return "relativePath(\"" + Log::fileToken(error.detail()) + "\")";
    case Kind::missingParameter:
        return "missingParameter(\"" + error.detail() + "\")";
    case Kind::wrongScheme:
        return "wrongScheme";
    case Kind::missingPath:
        return "missingPath";
    }
    return "unknown";
}

} // namespace kestro
