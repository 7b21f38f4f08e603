/*
 * Switches the application palette between light and dark and reports when the effective scheme
 * changes. A mode set by the caller goes straight to apply(), which weighs it against the
 * platform's own palette. In system mode the desktop portal is also subscribed to and read
 * asynchronously, and its answers come back through setSystemScheme(), which applies again only
 * while that mode is active. The scheme in effect is read back from the live palette and not
 * stored.
 */
#include "Shared/DesignSystem/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QStyle>

#include "Base/Concurrency/MainThread.h"
#include "Shared/DesignSystem/IndicatorContrastStyle.h"
#include "Shared/DesignSystem/KestroColor.h"

namespace kestro {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Older portals wrap the value of Read in a second variant.
QVariant unwrap(QVariant value) {
    // Each pass removes one wrapper, so a doubly wrapped 1 takes two passes, and a value without a
    // wrapper comes back unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

QPalette darkPalette() {
    const QColor window(0x2d, 0x2d, 0x2d);
    const QColor base(0x1f, 0x1f, 0x1f);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabledText(0x80, 0x80, 0x80);
    const QColor highlight(0x35, 0x84, 0xe4);

    QPalette palette;
    // Without a colour group, setColor writes the active, inactive and disabled groups alike.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x27, 0x27, 0x27));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x63));
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xe6));
    // The disabled colours must come after the general ones above, which would otherwise overwrite
    // them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x4a, 0x4a));
    return palette;
}

} // namespace

Appearance &Appearance::shared() {
    KESTRO_ASSERT_MAIN_THREAD();
    // Owned by the application object, so it ends with it.
    static QPointer<Appearance> instance;
    // The guarded pointer turns null when the application object deletes the instance, so a call
    // under a later application object builds a new one and does not use a dangling pointer.
    if (!instance) {
        instance = new Appearance(qApp);
    }
    return *instance;
}

// The platform's palette is copied before apply() first replaces it. Later on,
// QApplication::palette() may return a palette set here and could no longer tell what the platform
// uses.
Appearance::Appearance(QObject *parent) : QObject(parent), platformPalette_(QApplication::palette()) {}

void Appearance::setMode(AppearanceMode mode) {
    KESTRO_ASSERT_MAIN_THREAD();
    mode_ = mode;
    // The portal answers asynchronously, so the apply below works with what is known so far. A
    // differing answer brings a second apply through setSystemScheme().
    if (mode == AppearanceMode::system) {
        followPortal();
    }
    apply();
}

// The portal is asked only once the system's preference is wanted, and then followed for good.
void Appearance::followPortal() {
    auto bus = QDBusConnection::sessionBus();
    // Without a session bus the flag stays false, so the next switch to system mode tries again.
    // Once it is set, repeated calls add no second subscription.
    if (followsPortal_ || !bus.isConnected()) {
        return;
    }
    followsPortal_ = true;
    // Subscribing comes before reading, so a change made between the two is not missed. The slot
    // is looked up by its text at run time, so renaming it means changing this string too.
    bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QDBusMessage)));
    readPortal();
}

ColorScheme Appearance::scheme() const {
    // Judging by the palette gives an answer even in system mode when the desktop states no
    // preference.
    return KestroColor::isDark(QApplication::palette()) ? ColorScheme::dark : ColorScheme::light;
}

QPalette Appearance::palette(ColorScheme scheme) {
    if (scheme == ColorScheme::dark) {
        return darkPalette();
    }
    return QApplication::style()->standardPalette();
}

std::optional<ColorScheme> Appearance::schemeFromPortalValue(uint value) {
    switch (value) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    // An unknown value lands here, and so does a reply that is not a number, because toUInt()
    // turns it into 0.
    default:
        return std::nullopt;
    }
}

void Appearance::apply() {
    IndicatorContrastStyle::install();
    // The old scheme must be read before setPalette, as it is derived from the palette about to be
    // replaced.
    const ColorScheme before = scheme();
    std::optional<ColorScheme> wanted;
    switch (mode_) {
    case AppearanceMode::light:
        wanted = ColorScheme::light;
        break;
    case AppearanceMode::dark:
        wanted = ColorScheme::dark;
        break;
    case AppearanceMode::system:
        // This can be empty, either before the portal has answered or when it states no
        // preference.
        wanted = systemScheme_;
        break;
    }
    // The platform's palette (a KDE colour scheme, say) wins whenever it already matches what is wanted.
    const ColorScheme platformScheme = KestroColor::isDark(platformPalette_) ? ColorScheme::dark : ColorScheme::light;
    // On a dark platform, wanting dark or nothing keeps the platform's colours, while wanting
    // light installs the style's standard palette.
    if (!wanted || *wanted == platformScheme) {
        QApplication::setPalette(platformPalette_);
    } else {
        QApplication::setPalette(palette(*wanted));
    }
    // Only a real flip is announced: going from system to dark on an already dark platform emits
    // nothing. Receivers run after the palette is set, so scheme() gives them the new value.
    if (scheme() != before) {
        Q_EMIT schemeChanged();
    }
}

void Appearance::readPortal() {
    auto message = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    message << appearanceNamespace << colorSchemeKey;
    // The call does not block the main thread and gives up after two seconds. The watcher belongs
    // to this object, so no reply is handled after its destruction.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // The watcher is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) {
            return; // no portal: the desktop states no preference
        }
        setSystemScheme(schemeFromPortalValue(unwrap(reply.value()).toUInt()));
    });
}

// The signal's arguments are the namespace, the key and the new value.
void Appearance::portalSettingChanged(const QDBusMessage &message) {
    const QVariantList arguments = message.arguments();
    // The signal reports other settings too, so the rest are ignored. The size is tested first
    // because the indexing after it depends on it.
    if (arguments.size() == 3 && arguments[0].toString() == appearanceNamespace &&
        arguments[1].toString() == colorSchemeKey) {
        setSystemScheme(schemeFromPortalValue(unwrap(arguments[2]).toUInt()));
    }
}

void Appearance::setSystemScheme(std::optional<ColorScheme> scheme) {
    // A read and a signal can report the same value, and the second then costs no palette change.
    if (scheme == systemScheme_) {
        return;
    }
    systemScheme_ = scheme;
    // A preference that arrives while light or dark is forced is only remembered, and the next
    // switch to system mode uses it at once.
    if (mode_ == AppearanceMode::system) {
        apply();
    }
}

} // namespace kestro
