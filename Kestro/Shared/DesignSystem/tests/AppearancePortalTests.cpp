#include <QDBusConnection>
#include <QDBusVariant>
#include <QTest>

#include <gtest/gtest.h>

#include "KestroTesting/OwnSessionBus.h"
#include "Shared/DesignSystem/Appearance.h"

namespace kestro {
namespace {

// A stand-in for the desktop's settings portal on the test program's own session bus, where no desktop owns the name.
// Its Read answer is wrapped in two variants, as older portals send it.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint colorScheme = 0;

    void change(uint scheme) {
        colorScheme = scheme;
        Q_EMIT SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                              QDBusVariant(scheme));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key) {
        if (nameSpace != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme")) {
            return QDBusVariant(QString());
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};

TEST(AppearancePortal, SystemModeFollowsTheDesktopsColorScheme) {
    testing::OwnSessionBus::forThisProgram();
    auto bus = QDBusConnection::sessionBus();
    FakeSettingsPortal portal;
    portal.colorScheme = 1;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    auto &appearance = Appearance::shared();
    appearance.setMode(AppearanceMode::light);
    appearance.setMode(AppearanceMode::system);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.scheme() == ColorScheme::dark; }, 30000));

    portal.change(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.scheme() == ColorScheme::light; }, 30000));

    // A forced scheme is kept whatever the desktop says.
    appearance.setMode(AppearanceMode::light);
    portal.change(1);
    QTest::qWait(200);
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);

    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
}

} // namespace
} // namespace kestro

#include "AppearancePortalTests.moc"
