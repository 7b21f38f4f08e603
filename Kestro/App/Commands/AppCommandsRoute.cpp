// Links of the program's scheme, dispatched to their command.
#include <variant>

#include "Commands/AppCommands.h"

namespace kestro {
namespace {

template <typename... Visitors> struct Overloaded : Visitors... { using Visitors::operator()...; };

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

} // namespace

void AppCommands::route(const DeepLink &link) {
    std::visit(Overloaded{
                   [this](const DeepLink::Open &open) {
                       if (hooks.openArchives) {
                           hooks.openArchives(open.paths);
                       }
                   },
                   [this](const DeepLink::Extract &extract) {
                       const ExtractMode mode = extract.mode == DeepLink::ExtractMode::here ? ExtractMode::here
                                                : extract.mode == DeepLink::ExtractMode::folder
                                                    ? ExtractMode::namedFolder
                                                    : ExtractMode::sheet;
                       spawn([extract, mode](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.extract(extract.paths, mode, extract.password, std::nullopt);
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Compress &compress) {
                       std::optional<CompressionLevel> level;
                       if (compress.level) {
                           level = levelNamed(*compress.level);
                       }
                       CompressMode mode = CompressMode::sheet();
                       std::optional<CompressSheetFocus> focus;
                       if (compress.volumeBytes) {
                           focus = CompressSheetFocus::volumes(compress.volumeBytes);
                       } else if (compress.encrypt) {
                           focus = CompressSheetFocus::encryption();
                       } else if (compress.format == DeepLink::CompressFormat::zip) {
                           mode = CompressMode::direct(ArchiveFormat::zip);
                       } else if (compress.format == DeepLink::CompressFormat::sevenZip) {
                           mode = CompressMode::direct(ArchiveFormat::sevenZip);
                       }
                       spawn([paths = compress.paths, mode, level, focus](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.compress(paths, mode, level, focus, {});
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Test &test) {
                       spawn([path = test.path](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.test({path}, std::nullopt);
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Split &split) {
                       spawn([split](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.split(split.path, split.volumeBytes, {});
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Join &join) {
                       spawn([path = join.path](AppCommands &commands) -> QCoro::Task<> {
                           auto run = commands.join(path, {});
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Request &request) {
                       if (hooks.handleRequest) {
                           hooks.handleRequest(request.id);
                       }
                   },
               },
               link.payload);
}

} // namespace kestro
