#pragma once

#include <optional>

#include <QDBusMessage>
#include <QObject>
#include <QPalette>

#include "KestroCore/AppearanceMode.h"

namespace kestro {

enum class ColorScheme { light, dark };

// The light or dark appearance of the whole program. Qt 6.4 has no colour-scheme hint, so the application palette
// is switched here: "light" and "dark" force a scheme (settings, tests and renderings), "system" follows the
// desktop's preference from the freedesktop appearance portal and keeps the platform's own palette while the
// desktop states none. Main thread only.
class Appearance : public QObject {
    Q_OBJECT

public:
    static Appearance &shared();

    AppearanceMode mode() const { return mode_; }
    // Until the first call the platform's palette is in use and the portal is not asked.
    void setMode(AppearanceMode mode);
    // The scheme in effect now.
    ColorScheme scheme() const;

    static QPalette palette(ColorScheme scheme);
    // The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<ColorScheme> schemeFromPortalValue(uint value);

Q_SIGNALS:
    // The scheme in effect changed; read it from `scheme()`.
    void schemeChanged();

private:
    explicit Appearance(QObject *parent);
    void apply();
    void followPortal();
    void readPortal();
    void setSystemScheme(std::optional<ColorScheme> scheme);
    Q_SLOT void portalSettingChanged(const QDBusMessage &message);

    AppearanceMode mode_ = AppearanceMode::system;
    bool followsPortal_ = false;
    std::optional<ColorScheme> systemScheme_;
    QPalette platformPalette_;
};

} // namespace kestro
