#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "KestroCore/EntryTree.h"

namespace kestro {

class ArchiveBrowserModel;

// Opens a file entry in the desktop's application for it: a read-only copy in a folder of its own, handed to the
// desktop. Anything that could run code when opened is previewed instead.
class EntryOpener {
public:
    using Preview = std::function<QCoro::Task<>(EntryTree::Node)>;
    using OpenUrl = std::function<bool(const QUrl &)>;
    using HasOpener = std::function<bool()>;

    // `model` must outlive the opener; `openUrl` is the desktop's opener and `hasOpener` says whether it is installed.
    EntryOpener(ArchiveBrowserModel &model, Preview preview, OpenUrl openUrl, HasOpener hasOpener);

    QCoro::Task<> open(EntryTree::Node node, QPointer<QWidget> window);

    // Names whose type runs code (programs, installers, scripts, launchers).
    static bool hasRiskyExtension(std::string_view name);
    // The archive recorded an execute bit for the entry.
    static bool isMarkedExecutable(const EntryTree::Node &node);
    // The file begins with "#!", the mark of a script whatever its name.
    static bool startsWithInterpreterLine(const std::filesystem::path &file);

private:
    ArchiveBrowserModel &model_;
    Preview preview_;
    OpenUrl openUrl_;
    HasOpener hasOpener_;
};

} // namespace kestro
