#pragma once

namespace kestro {

// Whether the program may show desktop notifications: authorised when a notification server answers on the
// session bus, denied when none does.
enum class NotificationStatus { denied, authorized };

} // namespace kestro
