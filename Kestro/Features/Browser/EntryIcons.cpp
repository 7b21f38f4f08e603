/*
 * Turns a tree node into an icon through a cache whose key captures all that affects the picture:
 * folder or not, locked or not, and the extension. On a miss, the icon comes from the desktop
 * theme by MIME type, and a lock is painted over it for encrypted files.
 */
#include "Features/Browser/EntryIcons.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "Features/Browser/EntryKindText.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

namespace {

constexpr int iconSize = 32;

// The lookup works on file names, so the bare extension gets a dummy stem: "png" is asked for as
// "x.png", and no file is opened. The theme is tried for the exact type, then its generic family,
// then plain text.
QIcon typeIcon(const std::string &extension) {
    const QMimeDatabase database;
    const QMimeType type = extension.empty()
                               ? database.mimeTypeForName(QStringLiteral("application/octet-stream"))
                               : database.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(extension),
                                                          QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(
        type.iconName(), QIcon::fromTheme(type.genericIconName(), QIcon::fromTheme(QStringLiteral("text-x-generic"))));
}

QIcon withLock(const QIcon &icon) {
    QPixmap pixmap(iconSize, iconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icon.paint(&painter, pixmap.rect());
    const int half = iconSize / 2;
    ThemeIcon::named("lock.fill").paint(&painter, QRect(half, half, half, half));
    // Painting must finish before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon EntryIcons::of(const EntryTree::Node &node) {
    // The first character separates locked from plain icons of one type: "1png" and "0png" are two
    // entries.
    const bool locked = !node.isDirectory && node.entry() && node.entry()->isEncrypted;
    // "/" never ends an extension, so it keys the folder icon.
    const std::string key = node.isDirectory ? "/" : (locked ? "1" : "0") + EntryKindText::extension(node.name());
    if (const auto found = cache_.find(key); found != cache_.end()) {
        return found->second;
    }
    QIcon icon = node.isDirectory ? ThemeIcon::named("folder") : typeIcon(EntryKindText::extension(node.name()));
    if (locked) {
        icon = withLock(icon);
    }
    return cache_.emplace(key, icon).first->second;
}

} // namespace kestro
