#pragma once
// A log area to serve without files: the public variables and log project of
// a small application, an event log and a frequency log with a few records
// between filler, marks and a stray byte, as a log memory holds them.
#include "sim/LogArea.h"

namespace mtxsim {

constexpr uint8_t kDemoEventLog = 1;      // "TEMP": 4 records
constexpr uint8_t kDemoFrequencyLog = 33; // "FREQ LOG": 3 records

LogArea DemoLogArea();

} // namespace mtxsim
