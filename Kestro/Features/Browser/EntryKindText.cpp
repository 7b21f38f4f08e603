/*
 * Derives the words shown for a node's kind: folders and links get fixed localized texts, and
 * other nodes are described from their name's extension. Descriptions are kept in a cache shared
 * by all callers.
 */
#include "Features/Browser/EntryKindText.h"

#include <unordered_map>

#include <QMimeDatabase>

#include "Base/Concurrency/MainThread.h"
#include "KestroCore/L10n.h"

namespace kestro {

namespace {

std::string describedByDesktop(const std::string &extension) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(extension),
                                                           QMimeDatabase::MatchExtension);
    // The default type means that the database did not recognise the extension; an empty result
    // sends forFileName to its upper-case fallback.
    if (!type.isValid() || type.isDefault() || type.comment().isEmpty()) {
        return {};
    }
    return type.comment().toStdString();
}

} // namespace

bool EntryKindText::isLink(const EntryTree::Node &node) {
    return !node.isDirectory && node.entry() != nullptr && node.entry()->isSymbolicLink;
}

std::string EntryKindText::of(const EntryTree::Node &node) {
    if (node.isDirectory) {
        return L10n::string("browser.kind.folder");
    }
    return isLink(node) ? L10n::string("browser.kind.link") : forFileName(node.name());
}

std::string EntryKindText::extension(std::string_view name) {
    // Only the last part counts, so "a.tar.gz" gives "gz"; a name ending in a dot gives an empty
    // string, as if it had no extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(name.substr(dot + 1));
}

std::string EntryKindText::forFileName(std::string_view name) {
    // The static cache below has no lock, so calls must stay on one thread.
    KESTRO_ASSERT_MAIN_THREAD();
    const std::string ext = extension(name);
    if (ext.empty()) {
        return L10n::string("browser.kind.document");
    }
    // The shared MIME database is read from disk; a large listing asks for the same few extensions many times.
    static std::unordered_map<std::string, std::string> cache;
    if (const auto found = cache.find(ext); found != cache.end()) {
        return found->second;
    }
    std::string text = describedByDesktop(ext);
    if (text.empty()) {
        // An unrecognised "xyz" is shown as "XYZ", and that fallback is cached too.
        text = QString::fromStdString(ext).toUpper().toStdString();
    }
    return cache.emplace(ext, std::move(text)).first->second;
}

} // namespace kestro
