#pragma once

#include "Shared/Components/AlertDescription.h"

namespace kestro {

// The two answers to a user's update check that the program itself shows.
struct UpdateAlerts {
    UpdateAlerts() = delete;

    // The build has no usable update-signing key.
    static AlertDescription unconfigured();
    // The package manager, not the program, installs updates.
    static AlertDescription packageManaged();
    // Shows the alert on its own, in a task of its own; the caller does not wait.
    static void show(AlertDescription alert);
};

} // namespace kestro
