#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <gtest/gtest.h>

#include "App/Shell/PrivateSessionBus.h"
#include "KestroTesting/ScopedEnvironment.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

// A test-host or snapshot run's bus starts nothing of the machine: a service offered where a session bus looks for
// them (the user's data folder) cannot be started through it.
TEST(PrivateSessionBus, OffersNoServiceOfTheMachine) {
    const testing::ScratchFolder data;
    data.write("dbus-1/services/com.example.KestroProbe.service",
               "[D-BUS Service]\nName=com.example.KestroProbe\nExec=/bin/true\n");
    // The bus's address, which starting it sets, is put back afterwards.
    const testing::ScopedEnvironment environment(
        {{"XDG_DATA_HOME", data.path().string()}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    const auto bus = PrivateSessionBus::start();
    const QString connectionName = QStringLiteral("private-bus-probe");
    const auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName);
    ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    const QDBusReply<QStringList> activatable = connection.interface()->activatableServiceNames();
    ASSERT_TRUE(activatable.isValid()) << activatable.error().message().toStdString();
    EXPECT_EQ(activatable.value().join(QLatin1Char(' ')).toStdString(), "org.freedesktop.DBus");
    QDBusConnection::disconnectFromBus(connectionName);
}

} // namespace
} // namespace kestro
