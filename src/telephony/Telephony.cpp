#include "telephony/Telephony.h"

#include "platform/IniFile.h"
#include "telephony/DialString.h"

#include <algorithm>
#include <cstring>

namespace k32::tapi {

Telephony& Instance()
{
    static Telephony instance;
    return instance;
}

int32_t Telephony::SetEventFunction(TapiEventCallback callback)
{
    std::lock_guard lock(mutex_);
    callback_ = callback;
    return 0;
}

void Telephony::Report(int16_t event, const std::string& text)
{
    TapiEventCallback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback)
        callback(event, text.c_str(), 0);
}

int32_t Telephony::SetIniFileName(const char* path)
{
    if (!path || !*path)
        return 1;
    std::lock_guard lock(mutex_);
    iniPath_ = path;
    return 0;
}

int32_t Telephony::SaveIniFileName()
{
    std::filesystem::path path;
    std::string lineName;
    {
        std::lock_guard lock(mutex_);
        if (iniPath_.empty())
            return 0;
        path = iniPath_;
        if (ValidLineLocked(currentLine_))
            lineName = lines_[static_cast<size_t>(currentLine_)];
    }
    // Without a current line there is nothing to write, and the line chosen
    // before (stored in the file) stays as it is.
    if (lineName.empty())
        return 1;
    return IniFile(path).WriteString(kModemSection, kLineNameKey, lineName) ? 1 : 0;
}

int32_t Telephony::ReadModemString(const char* key, const char* def, char* buffer, int32_t size) const
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0'; // what the caller finds should the read fail
    std::filesystem::path path;
    {
        std::lock_guard lock(mutex_);
        path = iniPath_;
    }
    std::string value = def ? def : "";
    if (!path.empty() && key && *key)
        value = IniFile(path).ReadString(kModemSection, key, value);
    const size_t n = std::min(value.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

bool Telephony::ValidLineLocked(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < lines_.size();
}

int32_t Telephony::NumDevs() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(lines_.size());
}

int32_t Telephony::LineId(int32_t index, char* name, uint32_t* value) const
{
    std::lock_guard lock(mutex_);
    if (value)
        *value = 0;
    if (name)
        name[0] = '\0';
    if (!ValidLineLocked(index) || !name)
        return 0;
    const std::string& line = lines_[static_cast<size_t>(index)];
    const size_t n = std::min(line.size(), static_cast<size_t>(VESKOTAPI_LINE_NAME_SIZE) - 1);
    std::memcpy(name, line.data(), n);
    name[n] = '\0';
    return 1;
}

int32_t Telephony::VerifyUsableLine(int32_t index) const
{
    // A configured line is usable once its device can be opened; that check
    // comes with the modem work, so no line is usable yet.
    return VESKOTAPI_LINE_NOT_USABLE;
}

int32_t Telephony::SetCurrentDevice(int32_t kind, int32_t index)
{
    std::lock_guard lock(mutex_);
    if (kind != VESKOTAPI_KIND_DIAL_MODEM || !ValidLineLocked(index))
        return 1;
    currentLine_ = index;
    return 0;
}

int32_t Telephony::GetCurrentDevice(int32_t* kind, int32_t* index) const
{
    if (!kind || !index)
        return 1;
    std::lock_guard lock(mutex_);
    *kind = VESKOTAPI_KIND_DIAL_MODEM;
    *index = currentLine_;
    return 0;
}

int32_t Telephony::SetDialNumber(const char* number)
{
    const bool dialable = number && IsDialableNumber(number);
    {
        std::lock_guard lock(mutex_);
        // A refused number also drops the one stored before: the program
        // calls BringUpLine whatever this returns, and it must not dial an
        // earlier number instead.
        dialNumber_ = dialable ? number : "";
    }
    if (dialable)
        return 0;
    Report(VESKOTAPI_EVENT_ERROR, kBadNumberText);
    return 1;
}

int32_t Telephony::BringUpLine(int32_t mode)
{
    // Dialling comes with the modem work. Until then no line can be current,
    // and the program learns why nothing happens through an error event.
    Report(VESKOTAPI_EVENT_ERROR, kNoLineText);
    return 1;
}

int32_t Telephony::Hangup()
{
    // No call can be up yet, and nothing is reported when none is.
    return 0;
}

intptr_t Telephony::CommHandle() const
{
    return -1;
}

} // namespace k32::tapi
