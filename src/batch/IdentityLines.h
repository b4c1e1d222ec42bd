#pragma once
// The controller's identity as a batch run reports it once the information
// query has found the device type: the type (or the model of a type-1
// controller), the size class, the flash sizes and the RAM, one report line
// each. A value that no line names gives no line, except the RAM, which
// always gets one.
#include "link/ControllerInfo.h"

#include <string>
#include <vector>

namespace k32 {

std::vector<std::string> IdentityLines(const ControllerInfo& info);

} // namespace k32
