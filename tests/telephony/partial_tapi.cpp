// A stand-in telephony library for the loader's tests. It is built once for
// each entry point, with that name defined away on the command line
// (-D<name>=Absent_<name>), so each copy exports the other 20 only.
#include <cstdint>

#define K32_STUB(Name)                                                                             \
    extern "C" __attribute__((visibility("default"))) int32_t Name(void) { return 0; }

K32_STUB(HangupCall)
K32_STUB(GetModemStat)
K32_STUB(GetNumDevs)
K32_STUB(GetTAPILineID)
K32_STUB(SetDialNumber)
K32_STUB(SetMinRings)
K32_STUB(GetMinRings)
K32_STUB(BringUpLine)
K32_STUB(VerifyAndWarnUsableLine)
K32_STUB(SetEventFunction)
K32_STUB(StartDialingConfigDialog)
K32_STUB(StartModemConfigDialog)
K32_STUB(SetINIFileName)
K32_STUB(SaveINIFileName)
K32_STUB(GetPrivateProfileString_MODEM)
K32_STUB(DisplayPhoneNumber)
K32_STUB(GetPhoneNumbers)
K32_STUB(VerifyUsableLine)
K32_STUB(SetCurrentDevice)
K32_STUB(GetCurrentDevice)
K32_STUB(GetCommHandle)
