#pragma once

#include "Features/Browser/BrowserListing.h"

namespace kestro {

class JobCoordinator;

// The browser's list flow over the job coordinator's listing; the coordinator must outlive the flow.
BrowserListingFlow coordinatorListingFlow(JobCoordinator &jobs);

} // namespace kestro
