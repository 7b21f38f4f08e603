/*
 * Turns a symbol name into an icon through one table that pairs it with a theme icon name and a
 * bundled drawing. `named` tries the theme first and otherwise loads the drawing and gives it a
 * second, tinted version for selected rows. Theme icons are returned as they are, without that
 * tint.
 */
#include "Shared/DesignSystem/ThemeIcon.h"

#include <array>

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace kestro {
namespace {

// One row of the table: the symbol looked up, the theme's icon name and the bundled drawing's file
// name without its extension.
struct SymbolIcon {
    std::string_view symbol;
    const char *freedesktop;
    const char *bundled;
};

// Several symbols may share an icon, as "lock" and "lock.fill" do, but a symbol should appear
// once, since `find` stops at the first match. The bundled name must match a drawing in the
// resources, because `bundledPath` builds the path from it unchecked.
constexpr std::array symbolIcons{
    SymbolIcon{"checkmark.circle", "emblem-ok", "checkmark-circle"},
    SymbolIcon{"checkmark.circle.fill", "emblem-ok", "checkmark-circle"},
    SymbolIcon{"xmark.circle", "dialog-error", "xmark-circle"},
    SymbolIcon{"info.circle", "dialog-information", "info-circle"},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning", "exclamationmark-triangle"},
    SymbolIcon{"exclamationmark.triangle.fill", "dialog-warning", "exclamationmark-triangle"},
    SymbolIcon{"trash", "user-trash", "trash"},
    SymbolIcon{"plus", "list-add", "plus"},
    SymbolIcon{"minus", "list-remove", "minus"},
    SymbolIcon{"minus.circle", "list-remove", "minus-circle"},
    SymbolIcon{"lock", "changes-prevent", "lock"},
    SymbolIcon{"lock.fill", "changes-prevent", "lock"},
    SymbolIcon{"key", "dialog-password", "key"},
    SymbolIcon{"folder", "folder", "folder"},
    SymbolIcon{"eye.slash", "view-conceal", "eye-slash"},
    SymbolIcon{"chevron.right", "go-next", "chevron-right"},
    SymbolIcon{"archivebox", "package-x-generic", "archivebox"},
    SymbolIcon{"tray", "document-open-recent", "tray"},
    SymbolIcon{"arrow.up.forward", "send-to", "arrow-up-forward"},
    SymbolIcon{"arrow.clockwise", "view-refresh", "arrow-clockwise"},
    SymbolIcon{"pause.fill", "media-playback-pause", "pause"},
    SymbolIcon{"play.fill", "media-playback-start", "play"},
    SymbolIcon{"eye", "view-visible", "eye"},
    SymbolIcon{"doc.on.doc", "edit-copy", "doc-on-doc"},
    SymbolIcon{"gear", "preferences-system", "gear"},
    SymbolIcon{"arrow.down.doc", "document-save", "arrow-down-doc"},
    SymbolIcon{"gauge.with.dots.needle.67percent", "utilities-system-monitor", "gauge"},
    SymbolIcon{"menubar.rectangle", "system-file-manager", "menubar-rectangle"},
    SymbolIcon{"lock.shield", "security-high", "lock-shield"},
    SymbolIcon{"sparkles", "applications-other", "sparkles"},
    SymbolIcon{"link", "inode-symlink", "link"},
};

const SymbolIcon *find(std::string_view symbol) {
    for (const auto &icon : symbolIcons) {
        if (icon.symbol == symbol) {
            return &icon;
        }
    }
    // Callers must handle null: `freedesktopName` answers an empty string and `bundledPath` falls
    // back to the drawing named "symbol".
    return nullptr;
}

} // namespace

QString ThemeIcon::freedesktopName(std::string_view symbol) {
    const auto *icon = find(symbol);
    return icon ? QString::fromLatin1(icon->freedesktop) : QString();
}

QString ThemeIcon::bundledPath(std::string_view symbol) {
    const auto *icon = find(symbol);
    return QStringLiteral(":/kestro/icons/%1.svg").arg(QString::fromLatin1(icon ? icon->bundled : "symbol"));
}

QIcon ThemeIcon::named(std::string_view symbol) {
    // Only full-colour theme icons: Qt 6.4 does not recolour "-symbolic" ones, which stay dark on a dark palette.
    const QString name = freedesktopName(symbol);
    // "trash" becomes the theme's "user-trash" if it has one, else ":/kestro/icons/trash.svg". An
    // unknown symbol has an empty name and goes straight to the bundled path.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return withSelectedTint(QIcon(bundledPath(symbol)));
}

// The tint is read from the application palette when the icon is made, so an icon kept across a
// palette change must be requested again to take the new colour.
QIcon ThemeIcon::withSelectedTint(const QIcon &drawing) {
    // The drawings are mid grey, which vanishes on a selected row's highlight; selected, they take the colour of
    // selected text instead. Drawn out at the usual sizes and their doubles (for high-density screens), since a
    // drawing's own icon ignores added pixmaps.
    const QColor tint = QGuiApplication::palette().color(QPalette::HighlightedText);
    QIcon icon;
    for (const int extent : {16, 22, 24, 32, 44, 48, 64, 96, 128}) {
        const QPixmap normal = drawing.pixmap(extent, QIcon::Normal);
        icon.addPixmap(normal, QIcon::Normal);
        // Pixmaps share their data until one is painted on, so painting on this copy leaves
        // `normal` as it was.
        QPixmap selected = normal;
        QPainter painter(&selected);
        // SourceIn takes the colour from the fill and multiplies its opacity by the drawing's:
        // clear pixels stay clear, and a half-transparent edge becomes half-transparent tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(selected.rect(), tint);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(selected, QIcon::Selected);
    }
    return icon;
}

} // namespace kestro
