#pragma once
// Log areas to serve without files: the public variables and log project of
// a small application, an event log and a frequency log with a few records
// between filler, marks and a stray byte, as a log memory holds them; and
// the same application with a third log.
#include "sim/LogArea.h"

namespace mtxsim {

constexpr uint8_t kDemoEventLog = 1;      // "TEMP": 4 records
constexpr uint8_t kDemoFrequencyLog = 33; // "FREQ LOG": 3 records

constexpr uint8_t kPressureLog = 34;      // "PRESSURE": 3 records

LogArea DemoLogArea();

// The demo logs and a second frequency log, "PRESSURE" (ID_STO 34, sectors
// 5-6, every 30 s, no stop variable, variables AC3 and IC1), in a log
// project laid out anew for the three of them.
LogArea ThreeLogArea();

} // namespace mtxsim
