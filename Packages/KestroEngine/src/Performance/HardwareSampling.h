#pragma once

#include "KestroCore/HardwareProfile.h"
#include "Performance/SystemProbe.h"

namespace kestro {

// Samples the machine through the probe. Performance and efficiency cores come from the hybrid-core lists of
// /sys/devices/cpu_core and cpu_atom, else from differing cpu_capacity values of the online processors; without
// either every active processor counts as a performance core. Linux has no system-wide thermal state, so it is
// always reported as nominal; the low-power mode is the ACPI platform profile "low-power".
HardwareProfile sampleHardware(const SystemProbe &probe);

} // namespace kestro
