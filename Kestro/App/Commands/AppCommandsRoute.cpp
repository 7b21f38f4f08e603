// Links of the program's scheme: parsed, logged without paths or password, and dispatched to their command.
#include <variant>

#include "Commands/AppCommands.h"
#include "Concurrency/SpawnOnMain.h"
#include "KestroSupport/Log.h"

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

std::string tokens(const std::vector<Url> &paths) {
    std::string text;
    for (const auto &path : paths) {
        text += (text.empty() ? "" : ",") + Log::fileToken(path);
    }
    return text;
}

// The verb and the files as tokens; a password shows only that there is one.
std::string describe(const DeepLink &link) {
    return std::visit(
        Overloaded{
            [](const DeepLink::Open &open) { return "open " + tokens(open.paths); },
            [](const DeepLink::Extract &extract) {
                return "extract " + tokens(extract.paths) + " mode=" + std::string(rawValue(extract.mode)) +
                       (extract.password ? " password=<set>" : "");
            },
            [](const DeepLink::Compress &compress) {
                return "compress " + tokens(compress.paths) + " format=" + std::string(rawValue(compress.format));
            },
            [](const DeepLink::Test &test) { return "test " + Log::fileToken(test.path); },
            [](const DeepLink::Split &split) { return "split " + Log::fileToken(split.path); },
            [](const DeepLink::Join &join) { return "join " + Log::fileToken(join.path); },
            [](const DeepLink::Request &request) { return "request " + request.id.text(); },
        },
        link.payload);
}

} // namespace

void AppCommands::open(const Url &link) {
    DeepLink parsed;
    try {
        parsed = DeepLink::parse(link);
    } catch (const DeepLink::ParseError &error) {
        Log::ipc().warning("Unhandled deep link (" + std::string(error.what()) + ")");
        return;
    }
    Log::ipc().info("Deep link: " + describe(parsed).substr(0, 40));
    route(parsed);
}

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
                       spawnOnMain([this, extract, mode]() -> QCoro::Task<> {
                           auto run = this->extract(extract.paths, mode, extract.password, std::nullopt);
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
                       spawnOnMain([this, paths = compress.paths, mode, level, focus]() -> QCoro::Task<> {
                           auto run = this->compress(paths, mode, level, focus, {});
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Test &test) {
                       spawnOnMain([this, path = test.path]() -> QCoro::Task<> {
                           auto run = this->test({path}, std::nullopt);
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Split &split) {
                       spawnOnMain([this, split]() -> QCoro::Task<> {
                           auto run = this->split(split.path, split.volumeBytes, {});
                           co_await run;
                       });
                   },
                   [this](const DeepLink::Join &join) {
                       spawnOnMain([this, path = join.path]() -> QCoro::Task<> {
                           auto run = this->join(path, {});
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
