#include "KestroSupport/SessionBusNotifications.h"

#include <exception>
#include <string>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "KestroSupport/Log.h"
#include "NotificationObservers.h"

namespace kestro {
namespace {

constexpr auto interfaceName = "com.tavmir.kestro.Notifications";
constexpr auto memberName = "Posted";
constexpr auto objectPath = "/com/tavmir/kestro/Notifications";

std::string matchRule() {
    return std::string("type='signal',interface='") + interfaceName + "',member='" + memberName + "',path='" +
           objectPath + "'";
}

// The loop ends with an error when the bus goes away (the session ends, the daemon dies). Notifications then
// stop, and the program goes on without them rather than ending on an uncaught error on this thread.
void runEventLoop(sdbus::IConnection &connection) {
    try {
        connection.enterEventLoop();
    } catch (const sdbus::Error &error) {
        Log::ipc().error("Lost the session bus connection", LoggedError{"sdbus::Error", error.getName(), 0});
    }
}

} // namespace

struct SessionBusNotifications::Bus {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> sender;
    sdbus::Slot match;
    std::thread loop;
};

SessionBusNotifications::SessionBusNotifications()
    : observers_(std::make_shared<NotificationObservers>()), bus_(std::make_unique<Bus>()) {
    try {
        bus_->connection = sdbus::createSessionBusConnection();
        bus_->sender = sdbus::createObject(*bus_->connection, objectPath);
        // The match is in place before the event loop starts, so no post that follows construction is missed.
        bus_->match = bus_->connection->addMatch(matchRule(), [observers = observers_](sdbus::Message &message) {
            std::string name;
            try {
                message >> name;
            } catch (const sdbus::Error &) {
                // Any process on the bus may send this signal; one with other arguments is no notification.
                Log::ipc().debug("Ignored a malformed notification signal");
                return;
            }
            try {
                observers->deliver(name);
            } catch (const std::exception &) {
                Log::ipc().error("A notification observer failed: " + name);
            }
        });
        bus_->loop = std::thread([&connection = *bus_->connection] { runEventLoop(connection); });
    } catch (const sdbus::Error &error) {
        throw NotificationBusUnavailable(std::string("session bus unavailable: ") + error.getName());
    }
}

SessionBusNotifications::~SessionBusNotifications() {
    // Ends the event-loop thread first, so that no callback runs while the rest is torn down.
    bus_->connection->leaveEventLoop();
    bus_->loop.join();
}

void SessionBusNotifications::post(std::string_view name) {
    try {
        bus_->sender->emitSignal(memberName).onInterface(interfaceName).withArguments(std::string(name));
    } catch (const sdbus::Error &error) {
        Log::ipc().error("Failed to post notification " + std::string(name),
                         LoggedError{"sdbus::Error", error.getName(), 0});
    }
}

NotificationObservation SessionBusNotifications::observe(std::string name, Callback callback) {
    return observers_->add(std::move(name), std::move(callback));
}

} // namespace kestro
