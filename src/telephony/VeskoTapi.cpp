// The library's exported entry points. Each one forwards to the library's
// state; no exception may cross into the caller, who may be plain C.
#include "telephony/VeskoTapi.h"

#include "telephony/Telephony.h"

namespace {

using k32::tapi::Instance;

// Runs body; an exception (in practice only an allocation failure) becomes
// the entry point's failure value.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

} // namespace

extern "C" {

int32_t HangupCall(void)
{
    return Guarded<int32_t>(0, [] { return Instance().Hangup(); });
}

int32_t GetNumDevs(void)
{
    return Guarded<int32_t>(0, [] { return Instance().NumDevs(); });
}

int32_t GetTAPILineID(int32_t index, char* name, uint32_t* value)
{
    return Instance().LineId(index, name, value);
}

int32_t SetDialNumber(const char* number)
{
    return Guarded<int32_t>(1, [&] { return Instance().SetDialNumber(number); });
}

int32_t BringUpLine(int32_t mode)
{
    return Guarded<int32_t>(1, [&] { return Instance().BringUpLine(mode); });
}

int32_t SetEventFunction(TapiEventCallback callback)
{
    return Instance().SetEventFunction(callback);
}

int32_t SetINIFileName(const char* path)
{
    return Guarded<int32_t>(1, [&] { return Instance().SetIniFileName(path); });
}

int32_t SaveINIFileName(void)
{
    return Guarded<int32_t>(0, [] { return Instance().SaveIniFileName(); });
}

int32_t GetPrivateProfileString_MODEM(const char* key, const char* def, char* buffer, int32_t size)
{
    return Guarded<int32_t>(0, [&] { return Instance().ReadModemString(key, def, buffer, size); });
}

int32_t VerifyUsableLine(int32_t index)
{
    return Guarded<int32_t>(VESKOTAPI_LINE_NOT_USABLE, [&] { return Instance().VerifyUsableLine(index); });
}

int32_t SetCurrentDevice(int32_t kind, int32_t index)
{
    return Instance().SetCurrentDevice(kind, index);
}

int32_t GetCurrentDevice(int32_t* kind, int32_t* index)
{
    return Instance().GetCurrentDevice(kind, index);
}

intptr_t GetCommHandle(void)
{
    return Instance().CommHandle();
}

// Entry points the program binds but never calls.
int32_t GetModemStat(void) { return 0; }
int32_t SetMinRings(int32_t rings) { return 0; }
int32_t GetMinRings(void) { return 0; }
int32_t VerifyAndWarnUsableLine(void) { return 0; }
int32_t StartDialingConfigDialog(void) { return 0; }
int32_t StartModemConfigDialog(void) { return 0; }
int32_t DisplayPhoneNumber(void) { return 0; }
int32_t GetPhoneNumbers(void) { return 0; }

} // extern "C"
