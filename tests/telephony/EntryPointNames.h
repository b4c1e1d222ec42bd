#pragma once
// The 21 entry points in the order the program resolves them, written out
// here on their own so that the tests check the library and its header
// against the list rather than against themselves.
#include <array>
#include <string>

namespace k32::test {

inline const std::array<std::string, 21> kTapiEntryPoints = {
    "HangupCall", "GetModemStat", "GetNumDevs", "GetTAPILineID", "SetDialNumber", "SetMinRings",
    "GetMinRings", "BringUpLine", "VerifyAndWarnUsableLine", "SetEventFunction",
    "StartDialingConfigDialog", "StartModemConfigDialog", "SetINIFileName", "SaveINIFileName",
    "GetPrivateProfileString_MODEM", "DisplayPhoneNumber", "GetPhoneNumbers", "VerifyUsableLine",
    "SetCurrentDevice", "GetCurrentDevice", "GetCommHandle",
};

} // namespace k32::test
