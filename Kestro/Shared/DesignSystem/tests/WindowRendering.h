#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include "Shared/DesignSystem/Appearance.h"

namespace kestro::testing {

// Draws in the given scheme for the scope's lifetime and returns to light afterwards.
class AppearanceScope {
public:
    explicit AppearanceScope(AppearanceMode mode) { Appearance::shared().setMode(mode); }
    ~AppearanceScope() { Appearance::shared().setMode(AppearanceMode::light); }
    AppearanceScope(const AppearanceScope &) = delete;
    AppearanceScope &operator=(const AppearanceScope &) = delete;
};

// True when every pixel has one colour: nothing was drawn.
inline bool isFlat(const QImage &image) {
    const auto first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// Keeps the picture as NAME.png for a person to look at when KESTRO_RENDER_DIR names a folder; a test run writes
// nowhere else.
inline void keepRendering(const QImage &image, const QString &name) {
    const auto folder = qEnvironmentVariable("KESTRO_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

} // namespace kestro::testing
