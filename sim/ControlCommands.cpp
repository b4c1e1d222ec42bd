#include "sim/ControlCommands.h"

#include "sim/BoardImage.h"
#include "sim/Controller.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace mtxsim {

namespace {

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<uint32_t> Number(std::string_view word, uint32_t max)
{
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value > max)
        return std::nullopt;
    return value;
}

// Generous bounds: a test never needs more, and a typo stays visible.
constexpr uint32_t kMaxMs = 3'600'000;
constexpr uint32_t kMaxCount = 1'000'000;

} // namespace

std::string ApplyControlCommand(std::string_view line, Controller& controller)
{
    const auto words = Words(line);
    if (words.empty() || words[0].front() == '#')
        return {};
    const std::string_view verb = words[0];
    if (words.size() != 2)
        return "expected one argument: " + std::string(line);
    const std::string_view arg = words[1];
    Faults& faults = controller.faults();

    if (verb == "silent") {
        if (arg == "on")
            faults.SetSilent(true);
        else if (arg == "off")
            faults.SetSilent(false);
        else if (auto ms = Number(arg, kMaxMs))
            faults.SilentFor(*ms);
        else
            return "silent takes on, off or milliseconds (up to " + std::to_string(kMaxMs) + ")";
    } else if (verb == "drop" || verb == "corrupt") {
        const auto n = Number(arg, kMaxCount);
        if (!n)
            return std::string(verb) + " takes a count (up to " + std::to_string(kMaxCount) + ")";
        (verb == "drop" ? faults.dropRequests : faults.corruptReplies) = *n;
    } else if (verb == "late") {
        const auto ms = Number(arg, kMaxMs);
        if (!ms)
            return "late takes milliseconds (up to " + std::to_string(kMaxMs) + ")";
        faults.lateMs = *ms;
    } else if (verb == "refuse-p") {
        if (arg != "on" && arg != "off")
            return "refuse-p takes on or off";
        faults.refuseSpeedChange = arg == "on";
    } else if (verb == "password") {
        if (arg == "off") {
            controller.SetPassword(std::nullopt);
        } else if (auto n = Number(arg, 65535)) {
            controller.SetPassword(static_cast<uint16_t>(*n));
        } else {
            return "password takes a number from 0 to 65535, or off";
        }
    } else if (verb == "record-length") {
        const auto n = Number(arg, 65535);
        if (!n)
            return "record-length takes a number from 0 to 65535";
        controller.Record().lengthField = static_cast<uint16_t>(*n);
    } else if (verb == "record-bytes") {
        const auto n = Number(arg, kMaxRecordBytes);
        if (!n)
            return "record-bytes takes a number from 0 to " + std::to_string(kMaxRecordBytes);
        controller.Record().bytesSent = static_cast<uint16_t>(*n);
    } else {
        return "unknown command: " + std::string(verb);
    }
    controller.Poll();
    controller.Note("control: " + std::string(verb) + " " + std::string(arg));
    return {};
}

} // namespace mtxsim
