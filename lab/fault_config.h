// A listener's "fault" key of a scenario (docs/lab.md lists its keys): read
// into the lab's fault description, every value checked against its bounds.
#pragma once

#include "lab/config.h"
#include "lab/json_path.h"

namespace qurolab {

// Throws ConfigError naming the key at fault.
Fault faultOf(const ConfigNode& n);

}  // namespace qurolab
