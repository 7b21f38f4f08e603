// Links of the program's scheme, dispatched to their command. Any page or program can open a link, so a link only
// proposes: what would change files opens its sheet, filled in from the link, and acts on the user's answer.
#include <variant>

#include "App/Commands/AppCommands.h"

namespace kestro {
namespace {

// Turns a parsed link into a call of the matching command. Overloaded merges several lambdas into
// one callable, so std::visit in route picks the lambda for the payload's type, and the small
// functions below translate the link's enums into the program's own. Commands are coroutines
// started through spawn, while opening archives and handling a request go straight to hooks.
// Extract and compress are marked as coming from outside.
template <typename... Visitors> struct Overloaded : Visitors... { using Visitors::operator()...; };

// The switch has no default, so the last return catches only a value outside the enumerators and
// treats it as normal.
CompressionLevel levelNamed(DeepLink::CompressLevel level) {
    switch (level) {
    case DeepLink::CompressLevel::store:
        return CompressionLevel::store;
    case DeepLink::CompressLevel::fast:
        return CompressionLevel::fast;
    case DeepLink::CompressLevel::normal:
        return CompressionLevel::normal;
    case DeepLink::CompressLevel::ultra:
        return CompressionLevel::ultra;
    }
    return CompressionLevel::normal;
}

// An empty result means that the link settles no format and the choice is left to the sheet.
std::optional<ArchiveFormat> formatNamed(DeepLink::CompressFormat format) {
    switch (format) {
    case DeepLink::CompressFormat::zip:
        return ArchiveFormat::zip;
    case DeepLink::CompressFormat::sevenZip:
        return ArchiveFormat::sevenZip;
    case DeepLink::CompressFormat::ask:
        return std::nullopt;
    }
    return std::nullopt;
}

// With an empty result extract keeps the destination from the settings as the sheet's default.
std::optional<ExtractDestination> proposedDestination(DeepLink::ExtractMode mode) {
    switch (mode) {
    case DeepLink::ExtractMode::here:
        return ExtractDestination::here();
    case DeepLink::ExtractMode::folder:
        return ExtractDestination::namedFolder();
    case DeepLink::ExtractMode::ask:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void AppCommands::route(const DeepLink &link) {
    // Each payload type needs a lambda here, or the visit does not compile. The lambdas given to
    // spawn capture copies, because link is only a reference and a coroutine can outlast this
    // call.
    std::visit(Overloaded{
                   [this](const DeepLink::Open &open) {
                       // Without the hook the link has no effect.
                       if (hooks.openArchives) {
                           hooks.openArchives(open.paths);
                       }
                   },
                   [this](const DeepLink::Extract &extract) {
                       spawn([extract](AppCommands &commands) -> QCoro::Task<> {
                           // The mode is sheet whatever the link says. A link asking for here
                           // opens the sheet with here filled in, and nothing is extracted until
                           // the user answers.
                           auto run =
                               commands.extract(extract.paths, ExtractMode::sheet, extract.password, std::nullopt,
                                                proposedDestination(extract.mode), Origin::outside);
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Compress &compress) {
                       // The sheet can focus on one thing only, and volumes come first: a link
                       // with both 1000 volume bytes and encryption gives volumes(1000).
                       std::optional<CompressSheetFocus> focus;
                       if (compress.volumeBytes) {
                           focus = CompressSheetFocus::volumes(compress.volumeBytes);
                       } else if (compress.encrypt) {
                           focus = CompressSheetFocus::encryption();
                       }
                       // Stays empty when the link names no level, which is kept apart from a link
                       // that names normal.
                       std::optional<CompressionLevel> level;
                       if (compress.level) {
                           level = levelNamed(*compress.level);
                       }
                       const auto mode = CompressMode::sheet(formatNamed(compress.format));
                       spawn([paths = compress.paths, mode, level, focus](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.compress(paths, mode, level, focus, {}, Origin::outside);
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Test &test) {
                       // Testing shows no sheet beforehand, so this command starts at once, with a
                       // list of one path.
                       spawn([path = test.path](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.test({path}, std::nullopt);
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Split &split) {
                       // The link's volume size is only the initial value for the split sheet; the
                       // plan comes from the answer.
                       spawn([split](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.split(split.path, split.volumeBytes, {});
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Join &join) {
                       // Only the path is taken from the link; where the joined file goes is
                       // settled by the join sheet's plan.
                       spawn([path = join.path](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.join(path, {});
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Request &request) {
                       // Only the id is handed on, and without the hook the link is dropped.
                       if (hooks.handleRequest) {
                           hooks.handleRequest(request.id);
                       }
                   },
               },
               link.payload);
}

} // namespace kestro
