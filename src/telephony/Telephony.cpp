#include "telephony/Telephony.h"

#include "platform/IniFile.h"
#include "telephony/DialString.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace k32::tapi {

Telephony& Instance()
{
    static Telephony instance;
    return instance;
}

Telephony::~Telephony()
{
    // The library is unloaded with a call up: hang up and join the call's
    // thread before the code it runs goes away.
    TakeCall().reset();
}

std::unique_ptr<ModemCall> Telephony::TakeCall()
{
    std::lock_guard lock(mutex_);
    return std::move(call_);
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
    std::vector<ModemLine> lines = ReadModemLines(IniFile(path));
    std::lock_guard lock(mutex_);
    iniPath_ = path;
    lines_ = std::move(lines);
    currentLine_ = -1;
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
            lineName = lines_[static_cast<size_t>(currentLine_)].name;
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

int32_t Telephony::NumDevs()
{
    std::filesystem::path path;
    std::string current;
    {
        std::lock_guard lock(mutex_);
        path = iniPath_;
        if (ValidLineLocked(currentLine_))
            current = lines_[static_cast<size_t>(currentLine_)].name;
    }
    std::vector<ModemLine> lines = path.empty() ? std::vector<ModemLine>{} : ReadModemLines(IniFile(path));
    std::lock_guard lock(mutex_);
    lines_ = std::move(lines);
    // The current line stays current where it is listed now.
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const ModemLine& l) { return l.name == current; });
    currentLine_ = it == lines_.end() ? -1 : static_cast<int32_t>(it - lines_.begin());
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
    const std::string& line = lines_[static_cast<size_t>(index)].name;
    const size_t n = std::min(line.size(), static_cast<size_t>(VESKOTAPI_LINE_NAME_SIZE) - 1);
    std::memcpy(name, line.data(), n);
    name[n] = '\0';
    return 1;
}

int32_t Telephony::VerifyUsableLine(int32_t index) const
{
    std::string value;
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        if (!ValidLineLocked(index))
            return VESKOTAPI_LINE_NOT_USABLE;
        value = lines_[static_cast<size_t>(index)].value;
        folder = iniPath_.parent_path();
    }
    // Looked at, not opened: the connect dialog asks at every activation,
    // and opening a modem's line would drop DTR at its close.
    const std::optional<std::filesystem::path> device = LineDevice(value, folder);
    struct stat st {};
    if (!device || ::stat(device->c_str(), &st) != 0 || !S_ISCHR(st.st_mode) ||
        ::access(device->c_str(), R_OK | W_OK) != 0)
        return VESKOTAPI_LINE_NOT_USABLE;
    return VESKOTAPI_LINE_USABLE;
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
    bool busy = false;
    bool ending = false;
    {
        std::lock_guard lock(mutex_);
        busy = call_ && call_->Busy();
        ending = call_ && call_->Ending();
    }
    if (busy || ending) {
        Report(VESKOTAPI_EVENT_ERROR, busy ? kCallUpText : kHangingUpText);
        return 1;
    }
    // A call that lost its carrier still holds its line: it is closed now
    // (at once: its thread only waits to be told). An ended call's thread
    // is joined.
    TakeCall().reset();

    CallPlan plan;
    std::filesystem::path path;
    std::string value;
    {
        std::lock_guard lock(mutex_);
        path = iniPath_;
        plan.number = dialNumber_;
        if (ValidLineLocked(currentLine_)) {
            plan.lineName = lines_[static_cast<size_t>(currentLine_)].name;
            value = lines_[static_cast<size_t>(currentLine_)].value;
        }
    }
    if (plan.lineName.empty() || path.empty()) {
        Report(VESKOTAPI_EVENT_ERROR, kNoLineText);
        return 1;
    }
    const std::optional<std::filesystem::path> device = LineDevice(value, path.parent_path());
    if (!device) {
        Report(VESKOTAPI_EVENT_ERROR, "The modem line \"" + plan.lineName + "\" names no device (" + value +
                                          "): give COMn or a device path in [MODEM LINES].");
        return 1;
    }
    plan.device = *device;
    std::string problem;
    plan.settings = ReadModemSettings(IniFile(path), problem);
    if (!problem.empty()) {
        Report(VESKOTAPI_EVENT_ERROR, "The modem settings cannot be used: " + problem);
        return 1;
    }
    if (plan.number.empty()) {
        Report(VESKOTAPI_EVENT_ERROR, kNoNumberText);
        return 1;
    }
    std::unique_ptr<ModemCall> call;
    try {
        call = std::make_unique<ModemCall>(std::move(plan),
                                           [this](int16_t event, const std::string& text) { Report(event, text); });
    } catch (const std::exception& e) {
        Report(VESKOTAPI_EVENT_ERROR, std::string("The call cannot be started: ") + e.what());
        return 1;
    }
    std::lock_guard lock(mutex_);
    call_ = std::move(call);
    return 0;
}

int32_t Telephony::Hangup()
{
    // The call's thread hangs up; the caller never waits for it. A call
    // that has finished is joined (at once) and forgotten; one that has not
    // stays until it has (the next BringUpLine, or the library's end).
    std::unique_ptr<ModemCall> finished;
    {
        std::lock_guard lock(mutex_);
        if (call_ && call_->Finished())
            finished = std::move(call_);
        else if (call_)
            call_->RequestHangup();
    }
    return 0;
}

intptr_t Telephony::CommHandle() const
{
    std::lock_guard lock(mutex_);
    return call_ ? call_->Descriptor() : -1;
}

} // namespace k32::tapi
