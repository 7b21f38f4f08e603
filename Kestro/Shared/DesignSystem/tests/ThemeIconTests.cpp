/*
 * Checks how ThemeIcon chooses between the desktop theme's icon and a bundled drawing, by pointing
 * Qt at a theme name that does not exist or at a small theme written to a temporary folder. Theme
 * name, fallback name and search paths belong to the whole process, so each test reads the values
 * it will change and puts them back at its end. Drawings are judged by their pixels, not against
 * stored pictures.
 */
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {
namespace {

// Without any icon theme every symbol still draws: the bundled drawing stands in.
TEST(ThemeIcon, EverySymbolDrawsWithoutAnIconTheme) {
    const QString previousTheme = QIcon::themeName();
    const QString previousFallback = QIcon::fallbackThemeName();
    QIcon::setThemeName(QStringLiteral("kestro-no-such-theme"));
    // The fallback is replaced as well, since Qt could otherwise still find an icon there when the
    // main theme has none.
    QIcon::setFallbackThemeName(QStringLiteral("kestro-no-such-theme"));
    for (const char *symbol : {"checkmark.circle",
                               "checkmark.circle.fill",
                               "xmark.circle",
                               "info.circle",
                               "exclamationmark.triangle",
                               "exclamationmark.triangle.fill",
                               "trash",
                               "plus",
                               "minus",
                               "minus.circle",
                               "lock",
                               "lock.fill",
                               "key",
                               "folder",
                               "eye.slash",
                               "chevron.right",
                               "archivebox",
                               "tray",
                               "arrow.up.forward",
                               "no.such.symbol"}) {
        SCOPED_TRACE(symbol);
        // This includes the last name, which has no freedesktop name: even an unknown symbol must
        // lead to an existing drawing.
        EXPECT_TRUE(QFile::exists(ThemeIcon::bundledPath(symbol)));
        const QImage image = ThemeIcon::named(symbol).pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull());
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                // One pixel that is not fully transparent is enough, and finding it ends both
                // loops.
                drawn = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(drawn);
    }
    EXPECT_EQ(ThemeIcon::freedesktopName("trash"), QStringLiteral("user-trash"));
    EXPECT_TRUE(ThemeIcon::freedesktopName("no.such.symbol").isEmpty());
    QIcon::setThemeName(previousTheme);
    QIcon::setFallbackThemeName(previousFallback);
}

// A bundled drawing on a selected row takes the selected text's colour, so it stays visible on the highlight.
TEST(ThemeIcon, ABundledDrawingIsTintedWhenSelected) {
    const QString previousTheme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("kestro-no-such-theme"));
    const QIcon icon = ThemeIcon::named("archivebox");
    // Restored before the icon is painted, so the bundled drawing must have been settled on when
    // named() was called, not when the pixmap is requested.
    QIcon::setThemeName(previousTheme);
    const QImage selected = icon.pixmap(16, QIcon::Selected).toImage();
    const QColor wanted = QGuiApplication::palette().color(QPalette::HighlightedText);
    QColor mostOpaque(0, 0, 0, 0);
    for (int y = 0; y < selected.height(); ++y) {
        for (int x = 0; x < selected.width(); ++x) {
            // Soft edges hold little alpha and lose colour precision, so the most opaque pixel is
            // the one to compare. With alphas 40, 255, 255 the second pixel is kept, as an equal
            // one does not replace it.
            if (selected.pixelColor(x, y).alpha() > mostOpaque.alpha()) {
                mostOpaque = selected.pixelColor(x, y);
            }
        }
    }
    // QColor::rgb() reports full opacity for both sides, so only the colour channels are compared.
    EXPECT_EQ(mostOpaque.rgb(), wanted.rgb()) << mostOpaque.name().toStdString();
}

// With a desktop theme that has the icon, the theme's own icon is used: a theme of the test's own, never the
// machine's.
TEST(ThemeIcon, PrefersTheDesktopThemesIcon) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir themes(folder.path());
    ASSERT_TRUE(themes.mkpath(QStringLiteral("kestro-test-theme/48")));
    QFile index(themes.filePath(QStringLiteral("kestro-test-theme/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=kestro-test-theme\nDirectories=48\n\n[48]\nSize=48\nType=Fixed\n");
    // Closing flushes the index to disk before Qt looks for the theme.
    index.close();
    QImage trash(48, 48, QImage::Format_ARGB32);
    trash.fill(Qt::red);
    ASSERT_TRUE(trash.save(themes.filePath(QStringLiteral("kestro-test-theme/48/user-trash.png"))));

    const QString previousTheme = QIcon::themeName();
    const QStringList previousPaths = QIcon::themeSearchPaths();
    // Replaces the search paths instead of adding to them, which keeps installed themes out of the
    // lookup.
    QIcon::setThemeSearchPaths({folder.path()});
    QIcon::setThemeName(QStringLiteral("kestro-test-theme"));
    // Checks the test's own theme first, so a theme Qt cannot read shows up here and not as a
    // wrong choice by ThemeIcon.
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("user-trash")));
    EXPECT_EQ(ThemeIcon::named("trash").name(), QStringLiteral("user-trash"));
    QIcon::setThemeName(previousTheme);
    QIcon::setThemeSearchPaths(previousPaths);
}

} // namespace
} // namespace kestro
